#pragma once
// Names in messages, written so that a shell reads them back as the same bytes.
#include <string>

// `name` in single quotes, as `ls` quotes it: a quote inside becomes '\'' and a
// control byte goes outside the quotes as $'\r' or $'\033', so that a CR or an
// escape sequence can neither act on whoever reads the message nor hide its
// own presence.
std::string ShellQuoted(const std::string& name);
