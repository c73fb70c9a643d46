/*
 * Turns arbitrary bytes into valid UTF-8 for display. Convert walks the input and uses
 * Utf8SequenceLength to check the sequence at each position. A valid, non-control sequence is
 * copied as it is. Any other byte or control character goes to a handler that differs per caller:
 * a \xNN escape for ReadableText, or U+FFFD for ShownName.
 */
#include "ReadableText.h"

namespace {

// Length of the well-formed UTF-8 sequence at the start of s, or 0: no overlong
// forms, no surrogates, nothing above U+10FFFF.
size_t Utf8SequenceLength(std::string_view s, char32_t& codePoint) {
  // Cast to unsigned so that bytes of 0x80 and above compare as large values even where char is
  // signed.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  size_t length = 0;
  // These bounds apply to the second byte only. E0 needs A0..BF, which rules out overlong forms,
  // and ED stops at 9F, which excludes surrogates. F0 needs 90 or more, and F4 stops at 8F, which
  // caps the result at U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Lead bytes C0 and C1 (overlong forms), continuation bytes 80..BF and F5..FF are all rejected
    // here.
    return 0;
  }
  // With input E2 82 at the end, the size check fails and only E2 is handled as bad. 82 is then
  // examined on its own and is rejected as well.
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    // For E2 82 AC: 0x2, then 0x82, then (0x82<<6)|0x2C = 0x20AC.
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  return length;
}

void AppendEscaped(std::string& out, unsigned char byte) {
  static const char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// Valid UTF-8 copied, the rest handed to `bad` one byte or control character
// at a time.
template <class Bad>
std::string Convert(std::string_view bytes, Bad bad) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    const size_t length = Utf8SequenceLength(bytes, codePoint);
    // Only one byte is skipped, so a valid sequence that starts at the next byte is still kept.
    if (length == 0) {
      bad(out, static_cast<unsigned char>(bytes.front()));
      bytes.remove_prefix(1);
      continue;
    }
    // Control characters here are single bytes, so the code point equals the byte; tab becomes
    // \x09. U+0080..U+009F are two-byte sequences and are copied.
    if (codePoint < 0x20 || codePoint == 0x7F) {
      bad(out, static_cast<unsigned char>(codePoint));
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string ReadableText(std::string_view bytes) { return Convert(bytes, AppendEscaped); }

std::string ShownName(std::string_view bytes) {
  return Convert(bytes, [](std::string& out, unsigned char) { out += "\xEF\xBF\xBD"; });
}

