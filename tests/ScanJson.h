#pragma once
// Reads veltrane-scan --json output back into the text lines it stands for, so
// that the tests can hold the two outputs side by side.
#include <optional>
#include <string>
#include <vector>

#include "MiniJson.h"
#include "ExpectedLines.h"

namespace testing_support {

inline std::string TypeOf(const Json& v) {
  const Json* type = v.Find("type");
  return type != nullptr && type->type == Json::Type::String ? type->string : std::string();
}

// The text line a result object stands for; for anything else, or an object
// whose fields are not exactly those of its type, a description that matches no line.
inline std::string AsTextLine(const Json& v) {
  const std::string type = TypeOf(v);
  const Json* pathField = v.Find("path");
  const std::optional<std::string> path = pathField ? NameBytes(*pathField) : std::nullopt;
  if (!path) return "<no path in a " + type + " object>";
  if (type == "signature") {
    const Json* offset = v.Find("offset");
    const Json* mode = v.Find("mode");
    if (v.Keys() != std::vector<std::string>{"type", "path", "offset", "mode"} ||
        offset->type != Json::Type::Number || mode->type != Json::Type::Number ||
        (mode->number != 1 && mode->number != 2))
      return "<malformed signature object>";
    return SignatureLine(offset->number, *path, static_cast<int32_t>(mode->number));
  }
  if (v.Keys() != std::vector<std::string>{"type", "path"})
    return "<malformed " + type + " object>";
  if (type == "ok") return OkLine(*path);
  if (type == "too_many") return TooManySignaturesLine(*path);
  if (type == "unreadable_file") return UnreadableFileLine(*path);
  if (type == "unreadable_folder") return UnreadableFolderLine(*path);
  return "<" + type + " object>";
}

// Output of a --json run, taken apart.
struct JsonOutput {
  std::vector<size_t> badLines;    // numbers of the lines that are not JSON
  std::vector<Json> objects;       // every object, in order
  std::vector<std::string> lines;  // the result objects as text lines, in order
  std::optional<Json> summary;     // the last object, when it is the summary
};

inline JsonOutput ReadJsonOutput(const std::string& out) {
  JsonOutput o;
  o.objects = JsonLines(out, &o.badLines);
  if (!out.empty() && out.back() != '\n') o.badLines.push_back(o.objects.size());
  for (const Json& v : o.objects) {
    const std::string type = TypeOf(v);
    if (type != "missing" && type != "stopped" && type != "summary")
      o.lines.push_back(AsTextLine(v));
  }
  if (!o.objects.empty() && TypeOf(o.objects.back()) == "summary") o.summary = o.objects.back();
  return o;
}

// A summary field, or -1 when it is missing.
inline int64_t Field(const std::optional<Json>& summary, const char* name) {
  const Json* f = summary ? summary->Find(name) : nullptr;
  return f != nullptr && f->type == Json::Type::Number ? f->number : -1;
}

}  // namespace testing_support
