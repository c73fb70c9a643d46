#include "JsonView.h"

#include <algorithm>
#include <cstdint>

#include "job/ScanFolder.h"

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
    length = 2, least = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (byte(i + k) & 0x3F);
  }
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
    case ScanResult::Kind::TooMany:
      return "too_many";
    case ScanResult::Kind::Ok:
      return "ok";
    case ScanResult::Kind::UnreadableFile:
      return "unreadable_file";
    case ScanResult::Kind::UnreadableFolder:
      return "unreadable_folder";
  }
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
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out + "\"";
}

std::string Base64(std::string_view bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k)
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

std::string JsonPath(std::string_view bytes) {
  if (IsUtf8(bytes)) return "{\"text\":" + JsonString(bytes) + "}";
  return "{\"bytes\":\"" + Base64(bytes) + "\"}";
}

std::string StoppedPath(const std::string& line) {
  // The stop arrives as the window's line; the name is inside it as it was.
  static const std::string before = "Scan stopped before \"";
  static const std::string after = "\" was checked to its end";
  if (line.size() < before.size() + after.size() || line.compare(0, before.size(), before) != 0 ||
      line.compare(line.size() - after.size(), after.size(), after) != 0)
    return {};
  std::string path = line.substr(before.size(), line.size() - before.size() - after.size());
  return StoppedLine(path) == line ? path : std::string();
}

JsonView::JsonView(std::FILE* out, std::FILE* status, bool quiet,
                   std::atomic<bool>* stopOnWriteError)
    : TerminalView(out, status, quiet, stopOnWriteError) {}

std::string JsonView::Render(const ScanResult& result) const {
  std::string out = Object(TypeName(result.kind), &result.path);
  if (result.kind == ScanResult::Kind::Signature)
    out +=
        ",\"offset\":" + std::to_string(result.offset) + ",\"mode\":" + std::to_string(result.mode);
  if (result.lba >= 0)  // a find in a disc image
    out += ",\"lba\":" + std::to_string(result.lba) + ",\"sector_byte\":" +
           std::to_string(result.sectorByte) + ",\"area\":\"" + result.area + "\"";
  return out + "}";
}

void JsonView::AddStoppedLine(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    if (writeFailed_.load()) return;  // the write error is what stopped it, and is said
    const std::string path = StoppedPath(line);
    WriteRecord(Object("stopped", path.empty() ? nullptr : &path) + "}");
    FlushOut();
    saidStopped_ = !OutputGivenUp();
  }
  // Standard output no longer takes anything; the stop must still be said.
  if (!saidStopped_) TerminalView::AddStoppedLine(line);
}

void JsonView::AddMissing(const std::string& argument) {
  std::lock_guard lock(mutex_);
  ++counts_.missing;
  WriteRecord(Object("missing", &argument) + "}");
}

void JsonView::AddSummary(int64_t bytesRead, int64_t elapsedMs) {
  std::lock_guard lock(mutex_);
  if (writeFailed_.load()) return;
  const auto field = [](const char* name, int64_t value) {
    return std::string(",\"") + name + "\":" + std::to_string(value);
  };
  WriteRecord(Object("summary", nullptr) + field("files", counts_.files) +
              field("signatures", counts_.signatures) + field("unreadable", counts_.unreadable) +
              field("missing", counts_.missing) + field("bytes", bytesRead) +
              field("elapsed_ms", elapsedMs) + "}");
}
