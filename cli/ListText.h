#pragma once
// The text of a list as Windows programs write it: Notepad and PowerShell 5 open
// a UTF-8 file with a byte-order mark, and PowerShell 5's ">" writes UTF-16LE.
// The names inside are wanted as the bytes the rest of the program speaks.
#include <string>
#include <string_view>

class ListText {
 public:
  enum class Encoding { Unknown, Bytes, Utf16Le, Utf16Be };

  // Turns the next piece of the list, as read, into bytes appended to `out`. The
  // first bytes decide the encoding: a UTF-8 mark is dropped, a UTF-16 mark
  // makes the rest UTF-16, anything else is taken byte for byte.
  void Decode(std::string_view raw, std::string& out);
  // At the end of the list: whatever was held back, waiting for the next piece.
  void Finish(std::string& out);
  Encoding encoding() const { return encoding_; }

 private:
  void Decide(std::string& out);
  void DecodeUtf16(std::string_view raw, std::string& out);
  void Unit(char16_t unit, std::string& out);

  Encoding encoding_ = Encoding::Unknown;
  std::string head_;         // the first bytes, until they say what the list is
  int oddByte_ = -1;         // the first byte of a unit split between two reads
  char16_t highSurrogate_ = 0;
};
