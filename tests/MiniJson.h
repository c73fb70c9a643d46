/*
 * Parses JSON text into a Json tree, then decodes the name objects and base64 that the tests read
 * out of it. JsonReader::Parse makes a reader over the text and descends through Value, which
 * hands off to Object, Array, String or Number by the first character and recurses with a depth
 * count. Each routine advances the shared cursor at_ and returns false at the first byte it
 * refuses, so one failure anywhere makes Parse return nothing. JsonLines runs Parse on each output
 * line, and NameBytes turns a one-member object into raw bytes, decoding "bytes" through
 * FromBase64.
 */
#pragma once
// A strict little JSON reader for the tests of veltrane-scan --json: whatever it
// takes, a real parser takes too (raw control characters in strings, stray bytes
// after a value and malformed escapes are refused), and names come back as the
// exact bytes they stand for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct Json {
  // Only the field matching type carries data; the others keep their defaults, and a null is
  // simply a Json left untouched.
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  int64_t number = 0;
  std::string string;  // UTF-8
  std::vector<Json> array;
  std::vector<std::pair<std::string, Json>> members;  // in their order

  // Linear search returning the first member with that key, so a duplicated key yields its
  // earliest value; the pointer lives only as long as members is unchanged.
  const Json* Find(const std::string& key) const {
    for (const auto& [k, v] : members)
      if (k == key) return &v;
    return nullptr;
  }
  // Duplicates are kept and the order is the text's, so tests can check both.
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& m : members) keys.push_back(m.first);
    return keys;
  }
};

class JsonReader {
 public:
  // The one value `text` holds, or nothing when it is not exactly one JSON value.
  static std::optional<Json> Parse(std::string_view text) {
    JsonReader r(text);
    Json value;
    r.Space();
    if (!r.Value(value, 0)) return std::nullopt;
    r.Space();
    // Whitespace on either side is allowed, but anything else left after the value, such as "1 2",
    // makes the whole text fail.
    if (r.at_ != text.size()) return std::nullopt;
    return value;
  }

 private:
  explicit JsonReader(std::string_view text) : s_(text) {}

  void Space() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  bool Value(Json& v, int depth) {
    // Nesting deeper than 64 arrays or objects is refused, which keeps the recursion bounded;
    // running out of text here covers empty input and a missing value after a comma or colon.
    if (depth > 64 || at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') return Object(v, depth);
    if (c == '[') return Array(v, depth);
    if (c == '"') {
      v.type = Json::Type::String;
      return String(v.string);
    }
    if (Word("true") || Word("false")) {
      v.type = Json::Type::Bool;
      // Word has already consumed the literal, so the first character c tells the two apart.
      v.boolean = c == 't';
      return true;
    }
    if (Word("null")) return true;
    return Number(v);
  }

  // Integers only: veltrane-scan prints no fractions.
  bool Number(Json& v) {
    const size_t start = at_;
    Take('-');
    // A lone "-" or a sign before a non-digit fails here; no fraction or exponent is read, so
    // "1.5" stops at "." and the caller then fails on the stray byte.
    if (at_ >= s_.size() || s_[at_] < '0' || s_[at_] > '9') return false;
    // A leading zero is allowed only alone: "0" passes, while "01" is refused.
    if (s_[at_] == '0' && at_ + 1 < s_.size() && s_[at_ + 1] >= '0' && s_[at_ + 1] <= '9')
      return false;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    v.type = Json::Type::Number;
    v.number = std::stoll(std::string(s_.substr(start, at_ - start)));
    return true;
  }

  bool Hex4(uint32_t& unit) {
    // Fewer than four bytes left fails before any read, so the loop never indexes past the text.
    if (s_.size() - at_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[at_++];
      unit <<= 4;
      if (h >= '0' && h <= '9')
        unit |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        unit |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        unit |= static_cast<uint32_t>(h - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool String(std::string& out) {
    if (!Take('"')) return false;
    out.clear();
    while (at_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // JSON allows no raw control character in a string
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t unit = 0;
          if (!Hex4(unit)) return false;
          // A low surrogate with no high one before it is refused.
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
              return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, unit);
          break;
        }
        default:
          return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  bool Array(Json& v, int depth) {
    v.type = Json::Type::Array;
    // Value has already seen the bracket, so this Take only steps over it; the same holds for the
    // brace in Object.
    Take('[');
    Space();
    if (Take(']')) return true;
    for (;;) {
      Json item;
      Space();
      if (!Value(item, depth + 1)) return false;
      v.array.push_back(std::move(item));
      Space();
      if (Take(']')) return true;
      // A trailing comma such as "[1,]" fails on the next pass, because Value cannot start at "]".
      if (!Take(',')) return false;
    }
  }

  bool Object(Json& v, int depth) {
    v.type = Json::Type::Object;
    Take('{');
    Space();
    if (Take('}')) return true;
    for (;;) {
      std::string key;
      Json item;
      Space();
      // Keys go through String, so escapes in them are decoded like any string value.
      if (!String(key)) return false;
      Space();
      if (!Take(':')) return false;
      Space();
      if (!Value(item, depth + 1)) return false;
      v.members.emplace_back(std::move(key), std::move(item));
      Space();
      if (Take('}')) return true;
      if (!Take(',')) return false;
    }
  }

  std::string_view s_;
  size_t at_ = 0;
};

// Strict base64 with padding, or nothing.
inline std::optional<std::string> FromBase64(std::string_view text) {
  static const std::string digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      uint32_t value = 0;
      // Padding counts only in the final group and only in its last two places; once a pad is
      // seen, any later digit is refused, so "TQ=A" fails.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
      } else {
        const size_t at = digits.find(c);
        if (at == std::string::npos || pad > 0) return std::nullopt;
        value = static_cast<uint32_t>(at);
      }
      // A pad shifts in zero bits, so group always holds 24 bits and each pad drops one output
      // byte: "TWE=" yields two bytes.
      group = group << 6 | value;
    }
    // Bytes come from bits 23 to 16, 15 to 8 and 7 to 0 in that order; empty text returns an empty
    // string.
    for (int k = 0; k < 3 - pad; ++k) out += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
  }
  return out;
}

// The bytes of a {"text": ...} or {"bytes": ...} name, or nothing when it is
// neither, has other keys, or is not what it says.
inline std::optional<std::string> NameBytes(const Json& name) {
  // Exactly one member is required, so an extra key or an empty object is refused.
  if (name.type != Json::Type::Object || name.members.size() != 1) return std::nullopt;
  const auto& [key, value] = name.members.front();
  if (value.type != Json::Type::String) return std::nullopt;
  if (key == "text") return value.string;
  if (key == "bytes") return FromBase64(value.string);
  return std::nullopt;
}

// Each line of `out` as a JSON value; a line that is not one fails the test
// through `bad`, which gets its number.
inline std::vector<Json> JsonLines(const std::string& out, std::vector<size_t>* bad = nullptr) {
  std::vector<Json> values;
  size_t number = 0;
  // Lines are numbered from 0, and a final newline ends the loop with no empty line after it,
  // while an empty line in the middle does fail.
  for (size_t at = 0; at < out.size(); ++number) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    // A trailing "\r" passes as whitespace; failed lines are left out of the result, so later
    // values shift to lower indices.
    if (auto value = JsonReader::Parse(std::string_view(out).substr(at, end - at)))
      values.push_back(std::move(*value));
    else if (bad != nullptr)
      bad->push_back(number);
    at = end + 1;
  }
  return values;
}

}  // namespace testing_support
