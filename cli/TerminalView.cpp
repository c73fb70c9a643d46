#include "TerminalView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A file name may hold control bytes; on the terminal they must not act.
std::string Printable(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

size_t TerminalWidth(std::FILE* f) {
  winsize ws{};
  if (::ioctl(::fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
  return 80;
}

}  // namespace

TerminalView::TerminalView(std::FILE* out, std::FILE* status, bool quiet)
    : out_(out), status_(status), quiet_(quiet) {}

void TerminalView::AddLine(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (StartsWith(line, "Warning!")) found_ = true;
  if (StartsWith(line, "Couldn't open")) failed_ = true;
  if (quiet_ && StartsWith(line, "File \"")) return;
  if (statusShown_) {
    std::fputs("\r\033[K", status_);  // the line goes where the status was
    std::fflush(status_);
    statusShown_ = false;
  }
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
}

void TerminalView::ShowFileName(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::fflush(out_);  // a pipe sees each file's lines as soon as the file is done
  file_ = path;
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
  std::fflush(out_);
  if (status_ != nullptr && statusShown_) {
    std::fputs("\r\033[K", status_);
    std::fflush(status_);
    statusShown_ = false;
  }
}

void TerminalView::DrawStatus(bool force) {
  if (status_ == nullptr || file_.empty()) return;
  // At most ten redraws a second: a terminal is slow, a scan reports often.
  const auto now = std::chrono::steady_clock::now();
  if (!force && statusShown_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  std::string text = std::to_string(percent_) + "%  " + (perf_.empty() ? "" : perf_ + "  ");
  text += Printable(file_);
  const size_t width = TerminalWidth(status_) - 1;
  if (text.size() > width) text = text.substr(0, width);
  std::fputs("\r\033[K", status_);
  std::fwrite(text.data(), 1, text.size(), status_);
  std::fflush(status_);
  statusShown_ = true;
}
