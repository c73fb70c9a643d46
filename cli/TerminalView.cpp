#include "TerminalView.h"

#include <algorithm>
#include <cerrno>

#include "platform/Console.h"

namespace {

// A file name may hold control bytes; on the terminal they must not act.
std::string Printable(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

}  // namespace

TerminalView::TerminalView(std::FILE* out, std::FILE* status, bool quiet,
                           std::atomic<bool>* stopOnWriteError, std::string terminator)
    : out_(out),
      status_(status),
      quiet_(quiet),
      terminator_(std::move(terminator)),
      // A reader at a terminal sees each file's lines as the file is done; a pipe
      // or a file takes them a buffer at a time, without a call per file.
      flushPerFile_(platform::IsTerminal(out)),
      stopOnWriteError_(stopOnWriteError) {}

void TerminalView::ClearStatus() {
  if (!statusShown_) return;
  platform::WriteText(status_, platform::ClearStatusLine(statusBytes_));
  std::fflush(status_);
  statusShown_ = false;
}

// A full disk or a closed pipe shows as an error on the stream; there is no
// point in reading on.
void TerminalView::CheckWritten() {
  if (std::ferror(out_) == 0 || writeFailed_.load()) return;
  writeErrno_ = errno;  // still the failed write's: this runs right after it
  writeFailed_ = true;
  if (stopOnWriteError_ != nullptr) stopOnWriteError_->store(true);
}

void TerminalView::WriteRecord(const std::string& record) {
  ClearStatus();  // the record goes where the status was
  platform::WriteText(out_, record);
  platform::WriteText(out_, terminator_);
  CheckWritten();
}

void TerminalView::FlushOut() {
  ClearStatus();
  std::fflush(out_);
  CheckWritten();
}

void TerminalView::AddLine(const std::string& line) {
  std::lock_guard lock(mutex_);
  WriteRecord(line);
}

void TerminalView::AddResult(const ScanResult& result) {
  std::lock_guard lock(mutex_);
  using Kind = ScanResult::Kind;
  switch (result.kind) {
    case Kind::Signature:
    case Kind::TooMany:
      found_ = true;
      if (result.kind == Kind::Signature) ++counts_.signatures;
      // A file's finds come together, after its name is shown.
      if (result.path != lastFlagged_) {
        ++counts_.files;
        lastFlagged_ = result.path;
      }
      break;
    case Kind::Ok:
      ++counts_.files;
      if (quiet_) return;
      break;
    case Kind::UnreadableFile:
    case Kind::UnreadableFolder:
      failed_ = true;
      ++counts_.unreadable;
      break;
  }
  WriteRecord(Render(result));
}

void TerminalView::AddStoppedLine(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (writeFailed_.load()) return;  // the write error is what stopped it, and is said
  // The lines before it stand, and come first.
  FlushOut();
  // The same text as the window's line; on a terminal no byte of a name may act.
  const std::string text = status_ != nullptr ? Printable(line) : line;
  platform::WriteText(stderr, text + "\n");
  saidStopped_ = true;
}

void TerminalView::AddMissing(const std::string& argument, const std::string& why) {
  std::lock_guard lock(mutex_);
  ++counts_.missing;
  FlushOut();
  const std::string text = "veltrane-scan: " + ShellQuoted(argument) + ": " + why + "\n";
  platform::WriteText(stderr, text);
}

void TerminalView::ShowFileName(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (flushPerFile_) {
    std::fflush(out_);
    CheckWritten();
  }
  file_ = path;
  lastFlagged_.clear();  // the same file named twice is counted twice, as it is read twice
  percent_ = 0;
  DrawStatus(false);
}

void TerminalView::SetProgress(int32_t percent) {
  std::lock_guard lock(mutex_);
  percent_ = std::clamp(percent, 0, 100);
  DrawStatus(false);
}

void TerminalView::SetPerfText(const std::string& text) {
  std::lock_guard lock(mutex_);
  perf_ = text;
  DrawStatus(false);
}

void TerminalView::Finish() {
  std::lock_guard lock(mutex_);
  FlushOut();
}

void TerminalView::DrawStatus(bool force) {
  if (status_ == nullptr || file_.empty()) return;
  // At most ten redraws a second: a terminal is slow, a scan reports often.
  const auto now = std::chrono::steady_clock::now();
  if (!force && statusShown_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  std::string text = std::to_string(percent_) + "%  " + (perf_.empty() ? "" : perf_ + "  ");
  text += Printable(file_);
  const size_t width = platform::TerminalColumns(status_) - 1;
  if (text.size() > width) text = text.substr(0, width);
  // One write: a console takes each write as a call of its own.
  platform::WriteText(status_, platform::ClearStatusLine(statusBytes_) + text);
  statusBytes_ = text.size();
  std::fflush(status_);
  statusShown_ = true;
}
