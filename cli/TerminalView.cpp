#include "TerminalView.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>

#include "platform/Console.h"
#include "results/ResultLines.h"

namespace {

// A stream's bytes read, short enough for the status line: "812 bytes", "3.4 MiB".
std::string BytesText(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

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
      mayWait_(platform::WritesMayWait(out)),
      // A plain file takes large writes at once; a pipe takes a page without
      // waiting, and whole.
      writeBytes_(mayWait_ ? platform::UnbrokenWriteBytes : size_t{64} << 10),
      stopOnWriteError_(stopOnWriteError) {}

TerminalView::~TerminalView() {
  std::lock_guard lock(mutex_);
  WriteQueued();
}

void TerminalView::ClearStatus() {
  if (!statusShown_) return;
  platform::WriteText(status_, platform::ClearStatusLine(statusBytes_));
  std::fflush(status_);
  statusShown_ = false;
}

// How long a stop waits for a reader that takes no lines.
constexpr auto GiveUpAfter = std::chrono::milliseconds(500);

bool TerminalView::WaitForRoom() {
  for (;;) {
    if (platform::WaitUntilWritable(out_, 50)) return true;
    if (stopOnWriteError_ == nullptr || !stopOnWriteError_->load()) continue;
    const auto now = std::chrono::steady_clock::now();
    if (!stopSeenSet_) {
      stopSeenSet_ = true;
      stopSeen_ = now;
    }
    if (now - stopSeen_ >= GiveUpAfter) return false;
  }
}

void TerminalView::WriteQueued() {
  size_t done = 0;
  while (done < queued_.size() && !givenUp_.load() && !writeFailed_.load()) {
    // Given up only between writes: a record cut in the middle is what a reader
    // must never see, and a page of whole records goes whole.
    if (mayWait_ && !WaitForRoom()) {
      givenUp_ = true;
      break;
    }
    const size_t want = std::min(queued_.size() - done, mayWait_ ? platform::UnbrokenWriteBytes : queued_.size());
    int error = 0;
    const long n = platform::WriteSome(out_, queued_.data() + done, want, error);
    if (n < 0) {
      // A full disk or a closed pipe: there is no point in reading on.
      writeErrno_ = error;
      writeFailed_ = true;
      if (stopOnWriteError_ != nullptr) stopOnWriteError_->store(true);
      break;
    }
    done += static_cast<size_t>(n);
  }
  queued_.clear();
}

void TerminalView::WriteRecord(const std::string& record) {
  ClearStatus();  // the record goes where the status was
  if (givenUp_.load() || writeFailed_.load()) return;  // no line may follow a gap
  if (!queued_.empty() && queued_.size() + record.size() + terminator_.size() > writeBytes_)
    WriteQueued();
  queued_ += record;
  queued_ += terminator_;
  if (queued_.size() >= writeBytes_) WriteQueued();
}

void TerminalView::FlushOut() {
  ClearStatus();
  WriteQueued();
}

bool TerminalView::Count(const ScanResult& result) {
  using Kind = ScanResult::Kind;
  switch (result.kind) {
    case Kind::Signature:
    case Kind::MissingSync:
    case Kind::TooMany:
      if (result.kind != Kind::TooMany) ++counts_.signatures;
      // A file's finds come together, after its name is shown.
      if (result.path != lastFlagged_) {
        ++counts_.files;
        lastFlagged_ = result.path;
      }
      return true;
    case Kind::Ok:
      ++counts_.files;
      return !quiet_;
    case Kind::UnreadableFile:
    case Kind::UnreadableFolder:
    case Kind::UnreadableImage:
    case Kind::BadSheet:
    case Kind::UnreadableList:
      ++counts_.unreadable;
      return true;
    case Kind::NotChecked:
      ++counts_.notChecked;
      return true;
    case Kind::Missing:
      ++counts_.missing;
      return true;
    case Kind::Stop:
      // The write error is what stopped it, and is said.
      if (writeFailed_.load()) return false;
      saidStopped_ = true;
      return true;
  }
  return true;
}

std::string TerminalView::Render(const ScanResult& result) const { return ResultLine(result); }

bool TerminalView::IsMessage(const ScanResult& result) const {
  return result.kind == ScanResult::Kind::Missing || result.kind == ScanResult::Kind::Stop ||
         result.kind == ScanResult::Kind::UnreadableList;
}

void TerminalView::SayOnStandardError(const ScanResult& result) {
  // The lines before it stand, and come first. On a terminal no byte of a name may act.
  FlushOut();
  // A name is quoted with its control bytes spelt out; the reason is the system's.
  std::string text;
  if (result.kind == ScanResult::Kind::Missing)
    text = "veltrane-scan: " + ShellQuoted(result.path) + ": " +
           (result.reason.empty() ? platform::NoSuchFileText() : result.reason) + "\n";
  else if (result.kind == ScanResult::Kind::UnreadableList)
    text = "veltrane-scan: cannot read the list " +
           (result.path == "-" ? std::string("standard input") : ShellQuoted(result.path)) + " to its end: " +
           result.reason + "\n";
  else
    text = (status_ != nullptr ? Printable(ResultLine(result)) : ResultLine(result)) + "\n";
  platform::WriteText(stderr, text);
}

void TerminalView::AddResult(const ScanResult& result) {
  std::lock_guard lock(mutex_);
  if (!Count(result)) return;
  if (!IsMessage(result)) {
    WriteRecord(Render(result));
    if (result.kind != ScanResult::Kind::Stop) return;
    // The lines so far stand, and reach their reader before the run ends.
    FlushOut();
    // Standard output no longer takes anything; the stop must still be said.
    if (!givenUp_.load()) return;
  }
  SayOnStandardError(result);
}

ScanCounts TerminalView::Counts() {
  std::lock_guard lock(mutex_);
  return counts_;
}

bool TerminalView::SaidStopped() {
  std::lock_guard lock(mutex_);
  return saidStopped_;
}

void TerminalView::ShowFileName(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (flushPerFile_) WriteQueued();
  file_ = path;
  lastFlagged_.clear();  // the same file named twice is counted twice, as it is read twice
  percent_ = 0;
  streamBytes_ = -1;
  DrawStatus(false);
}

void TerminalView::SetProgress(int32_t percent) {
  std::lock_guard lock(mutex_);
  percent_ = std::clamp(percent, 0, 100);
  DrawStatus(false);
}

void TerminalView::ShowBytesRead(int64_t bytes) {
  std::lock_guard lock(mutex_);
  streamBytes_ = bytes;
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
  std::string text = (streamBytes_ >= 0 ? BytesText(streamBytes_) + " read" : std::to_string(percent_) + "%") + "  " +
                     (perf_.empty() ? "" : perf_ + "  ");
  text += Printable(file_);
  const size_t width = platform::TerminalColumns(status_) - 1;
  if (text.size() > width) text = text.substr(0, width);
  // One write: a console takes each write as a call of its own.
  platform::WriteText(status_, platform::ClearStatusLine(statusBytes_) + text);
  statusBytes_ = text.size();
  std::fflush(status_);
  statusShown_ = true;
}
