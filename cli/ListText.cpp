#include "ListText.h"

#include "platform/Utf8.h"

namespace {

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void ListText::Decode(std::string_view raw, std::string& out) {
  if (encoding_ == Encoding::Unknown) {
    head_.append(raw);
    // Three bytes tell every mark apart; fewer do when they already differ from all.
    const bool couldBeMark = StartsWith("\xEF\xBB\xBF", head_) || StartsWith("\xFF\xFE", head_) ||
                             StartsWith("\xFE\xFF", head_);
    if (head_.size() < 3 && couldBeMark) return;
    Decide(out);
    return;
  }
  if (encoding_ == Encoding::Bytes) {
    out.append(raw);
  } else {
    DecodeUtf16(raw, out);
  }
}

void ListText::Finish(std::string& out) {
  if (encoding_ == Encoding::Unknown) Decide(out);
  if (encoding_ == Encoding::Bytes) return;
  // A unit cut in half, or a high surrogate with nothing after it.
  if (oddByte_ >= 0) platform::AppendWtf8(0xFFFD, out);
  if (highSurrogate_ != 0) platform::AppendWtf8(highSurrogate_, out);
  oddByte_ = -1;
  highSurrogate_ = 0;
}

void ListText::Decide(std::string& out) {
  std::string head;
  head.swap(head_);
  if (StartsWith(head, "\xEF\xBB\xBF")) {
    encoding_ = Encoding::Bytes;
    out.append(head, 3);
  } else if (StartsWith(head, "\xFF\xFE")) {
    encoding_ = Encoding::Utf16Le;
    DecodeUtf16(std::string_view(head).substr(2), out);
  } else if (StartsWith(head, "\xFE\xFF")) {
    encoding_ = Encoding::Utf16Be;
    DecodeUtf16(std::string_view(head).substr(2), out);
  } else {
    encoding_ = Encoding::Bytes;
    out.append(head);
  }
}

void ListText::DecodeUtf16(std::string_view raw, std::string& out) {
  for (const char c : raw) {
    const int byte = static_cast<unsigned char>(c);
    if (oddByte_ < 0) {
      oddByte_ = byte;
      continue;
    }
    const int low = encoding_ == Encoding::Utf16Le ? oddByte_ : byte;
    const int high = encoding_ == Encoding::Utf16Le ? byte : oddByte_;
    oddByte_ = -1;
    Unit(static_cast<char16_t>(high << 8 | low), out);
  }
}

// A lone surrogate is written as its own three bytes (WTF-8), as the Windows
// layer writes a name that holds one, so that such a name is still found.
void ListText::Unit(char16_t unit, std::string& out) {
  if (highSurrogate_ != 0) {
    if (unit >= 0xDC00 && unit < 0xE000) {
      platform::AppendWtf8(0x10000 + ((char32_t{highSurrogate_} - 0xD800) << 10) + (unit - 0xDC00), out);
      highSurrogate_ = 0;
      return;
    }
    platform::AppendWtf8(highSurrogate_, out);
    highSurrogate_ = 0;
  }
  if (unit >= 0xD800 && unit < 0xDC00) {
    highSurrogate_ = unit;
    return;
  }
  platform::AppendWtf8(unit, out);
}
