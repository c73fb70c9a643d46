#pragma once
// Prints a scan for programs: one JSON object per line on standard output, in
// the order of the text lines, and a summary object last. Names keep their
// exact bytes: UTF-8 ones as text, others in base64.
#include <string>
#include <string_view>

#include "TerminalView.h"

class JsonView : public TerminalView {
 public:
  JsonView(std::FILE* out, std::FILE* status, bool quiet,
           std::atomic<bool>* stopOnWriteError = nullptr);

  void AddSummary(int64_t bytesRead, int64_t elapsedMs) override;

 protected:
  std::string Render(const ScanResult& result) const override;
  // Every result is an object on standard output, the stop and a missing PATH too.
  bool IsMessage(const ScanResult& result) const override;
};

// Whether `bytes` is well-formed UTF-8: no overlong forms, surrogates or code
// points past U+10FFFF.
bool IsUtf8(std::string_view bytes);
// `text` as a JSON string, quotes included; `text` must be UTF-8.
std::string JsonString(std::string_view text);
// Standard base64 with padding.
std::string Base64(std::string_view bytes);
// A name as a JSON object: {"text":"..."} when it is UTF-8, else {"bytes":"<base64>"}.
std::string JsonPath(std::string_view bytes);
