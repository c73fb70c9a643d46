/*
 * Turns scan results into one-line JSON objects for a TerminalView subclass, with the UTF-8,
 * escaping and base64 helpers they need. Utf8At decodes one well-formed sequence. IsUtf8 walks a
 * whole string with it. JsonString uses it to copy valid characters, escape the rest and write
 * U+FFFD for stray bytes. JsonPath chooses text or base64 for a name. Render starts each object
 * from a type name and an optional path, then adds the fields of that kind; AddSummary writes the
 * totals under the view's mutex.
 */
#include "JsonView.h"

#include <algorithm>
#include <cstdint>


namespace {

// The length of the well-formed UTF-8 sequence that starts at s[i], with its
// code point; 0 when none does.
size_t Utf8At(std::string_view s, size_t i, uint32_t& codePoint) {
  const auto byte = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[k]));
  };
  const uint32_t lead = byte(i);
  size_t length = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads C0 and C1 could only start overlong two-byte forms, so the range begins at C2; for C3
    // A9 the code point is 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    length = 2, least = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string counts as none, so the loop below never reads past
  // it.
  if (s.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (byte(i + k) & 0x3F);
  }
  // Catches overlong forms the lead ranges still allow: E0 80 80 decodes to 0, below 0x800, and F4
  // 90 80 80 to 0x110000, past the top.
  if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

std::string Escaped(uint32_t codePoint) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(codePoint >> shift) & 0xF];
  return out;
}

const char* TypeName(ScanResult::Kind kind) {
  switch (kind) {
    case ScanResult::Kind::Signature:
      return "signature";
    case ScanResult::Kind::MissingSync:
      return "missing_sync";
    case ScanResult::Kind::TooMany:
      return "too_many";
    case ScanResult::Kind::Ok:
      return "ok";
    case ScanResult::Kind::UnreadableFile:
      return "unreadable_file";
    case ScanResult::Kind::UnreadableFolder:
      return "unreadable_folder";
    case ScanResult::Kind::NotChecked:
      return "not_checked";
    case ScanResult::Kind::UnreadableImage:
      return "unreadable_image";
    case ScanResult::Kind::BadSheet:
      return "bad_sheet";
    case ScanResult::Kind::Missing:
      return "missing";
    case ScanResult::Kind::UnreadableList:
      return "unreadable_list";
    case ScanResult::Kind::Stop:
      return "stopped";
  }
  // Reached only for a value outside the listed kinds.
  return "unknown";
}

std::string Object(const char* type, const std::string* path) {
  std::string out = std::string("{\"type\":\"") + type + "\"";
  if (path != nullptr) out += ",\"path\":" + JsonPath(*path);
  return out;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  uint32_t codePoint = 0;
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = Utf8At(bytes, i, codePoint);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    uint32_t codePoint = 0;
    size_t length = Utf8At(text, i, codePoint);
    if (length == 0) {
      length = 1;  // not UTF-8 after all: shown as the replacement character
      codePoint = 0xFFFD;
      out += Escaped(codePoint);
    } else if (codePoint == '"' || codePoint == '\\') {
      out += '\\';
      out += static_cast<char>(codePoint);
    } else if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) ||
               codePoint == 0x2028 || codePoint == 0x2029) {
      // Control characters, C1 ones too, never reach a terminal or a script's
      // line splitter raw; the two separators break JavaScript's string literals.
      out += Escaped(codePoint);
    } else {
      // A valid character keeps its original bytes, so non-ASCII text stays readable rather than
      // escaped.
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out + "\"";
}

std::string Base64(std::string_view bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes yields four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k)
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // n real bytes fill n + 1 digits and the rest become '='; one byte 0x4D gives the group
    // 0x4D0000, then "TQ==".
    for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

std::string JsonPath(std::string_view bytes) {
  // Only well-formed names reach JsonString, so none of their bytes is replaced. Any other name
  // goes as base64, which keeps its exact bytes.
  if (IsUtf8(bytes)) return "{\"text\":" + JsonString(bytes) + "}";
  return "{\"bytes\":\"" + Base64(bytes) + "\"}";
}

JsonView::JsonView(std::FILE* out, std::FILE* status, bool quiet,
                   std::atomic<bool>* stopOnWriteError)
    : TerminalView(out, status, quiet, stopOnWriteError) {}

std::string JsonView::Render(const ScanResult& result) const {
  using Kind = ScanResult::Kind;
  const auto number = [](const char* name, int64_t value) {
    return std::string(",\"") + name + "\":" + std::to_string(value);
  };
  // A stop between files names none.
  const bool pathless = result.kind == Kind::Stop && result.path.empty();
  // A null path leaves the "path" key out of the object altogether.
  std::string out = Object(TypeName(result.kind), pathless ? nullptr : &result.path);
  switch (result.kind) {
    case Kind::Signature:
      out += number("offset", result.offset) + number("mode", result.mode);
      // A negative lba leaves out the disc-image fields, so a find in a plain file carries only
      // offset and mode.
      if (result.lba >= 0)  // a find in a disc image
        out += number("lba", result.lba) + number("sector_byte", result.sectorByte) +
               ",\"area\":" + JsonString(result.area);
      break;
    case Kind::MissingSync:
      out += number("offset", result.offset) + number("lba", result.lba);
      break;
    case Kind::NotChecked:
      out += number("track", result.track);
      break;
    case Kind::Stop:
      // A negative offset leaves the field out.
      if (result.offset >= 0) out += number("offset", result.offset);
      break;
    case Kind::BadSheet:
      out += number("line", result.sheetLine);  // 0: the sheet as a whole
      out += ",\"reason\":" + JsonString(result.reason);
      break;
    case Kind::UnreadableImage:
    case Kind::UnreadableList:
      out += ",\"reason\":" + JsonString(result.reason);
      break;
    case Kind::UnreadableFile:  // a reason only where one is known, such as a device named as a file
      if (!result.reason.empty()) out += ",\"reason\":" + JsonString(result.reason);
      break;
    default:
      break;
  }
  return out + "}";
}

bool JsonView::IsMessage(const ScanResult&) const { return false; }

void JsonView::AddSummary(int64_t bytesRead, int64_t elapsedMs) {
  std::lock_guard lock(mutex_);
  // Once a write has failed, the summary is dropped like every later record.
  if (writeFailed_.load()) return;
  const auto field = [](const char* name, int64_t value) {
    return std::string(",\"") + name + "\":" + std::to_string(value);
  };
  WriteRecord(Object("summary", nullptr) + field("files", counts_.files) +
              field("signatures", counts_.signatures) + field("unreadable", counts_.unreadable) +
              field("missing", counts_.missing) + field("not_checked", counts_.notChecked) +
              field("bytes", bytesRead) +
              field("elapsed_ms", elapsedMs) + "}");
}
