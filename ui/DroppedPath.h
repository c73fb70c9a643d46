#pragma once
// The first local file a drag names in its list of addresses (text/uri-list),
// as the bytes of its path: a name that is not UTF-8 arrives percent-encoded,
// and only its bytes find the file again.
#include <optional>
#include <string>
#include <string_view>

std::optional<std::string> DroppedPath(std::string_view uriList);
