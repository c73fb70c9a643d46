// veltrane-scan: the window's scan for scripts, servers and batch checks.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "CliOptions.h"
#include "TerminalView.h"
#include "engine/BlockMatcher.h"
#include "image/ImageScan.h"
#include "job/PathRules.h"
#include "job/PerfMeter.h"
#include "job/ScanFolder.h"
#include "job/ScanJob.h"
#include "job/ScanPool.h"

namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> interruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// Ends the scan at the next block; the lines printed so far stand.
extern "C" void OnInterrupt(int signal) {
  interruptSignal.store(signal);
  interrupted.store(true);
}

std::string StartDirectory() {
  std::error_code ec;
  const auto dir = std::filesystem::current_path(ec);
  return ec ? std::string() : dir.string();
}

// A PATH that names nothing gets one message, as cp or grep would say it; a mask
// that matches nothing still lists nothing, as in the window.
bool NamesNothing(const std::string& argument, const std::string& path) {
  if (argument.empty()) return true;  // an unset variable, say: never the current folder
  if (MaskPart(path).find_first_of("*?") != std::string::npos) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Quoted as the shell would take it back, so that an empty or blank name shows.
std::string Quoted(const std::string& name) {
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // the throughput figure uses the user's decimal separator
  const CliParse parse = ParseCommandLine(argc, argv);
  if (parse.outcome == CliParse::Outcome::Exit) return parse.exitCode;
  const CliOptions& options = parse.options;

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  auto view = std::make_shared<TerminalView>(stdout, terminal ? stderr : nullptr, options.quiet,
                                             &interrupted);
  // Resolved before the first scan moves the current directory.
  const std::string startDir = StartDirectory();
  std::vector<std::string> paths;
  std::vector<bool> exists;
  for (const std::string& p : options.paths) {
    bool found = false;
    paths.push_back(ScanPathFor(p, startDir, found));
    exists.push_back(found && !p.empty());
  }

  TPerfMeasuring* meter = terminal ? new TPerfMeasuring(view) : nullptr;
  const auto meterControl = meter != nullptr ? meter->Control() : nullptr;
  SignatureStep = options.step;
  bool missing = false;
  // Images first, while relative names still mean the start directory.
  bool imageFailed = false;
  for (const std::string& image : options.images) {
    if (interrupted) break;
    imageFailed |= ScanImage(image, *view, &interrupted) == ImageOutcome::Failed;
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    if (interrupted) break;
    if (!exists[i] && NamesNothing(options.paths[i], paths[i])) {
      view->Finish();
      std::fprintf(stderr, "veltrane-scan: %s: No such file or directory\n",
                   Quoted(options.paths[i]).c_str());
      missing = true;
      continue;
    }
    RunScan(paths[i], options.modeMask, *view, meter, &interrupted,
            options.jobs > 0 ? options.jobs : DefaultScanJobs());
  }
  if (meterControl) {
    meterControl->Terminate();
    meterControl->WaitFor(std::chrono::seconds(2));
  }
  view->Finish();
  // Lines that never reached their reader (a full disk) must not pass for a clean scan.
  if (view->WriteFailed()) {
    std::fprintf(stderr, "veltrane-scan: write error on standard output\n");
    return 2;
  }
  if (interrupted) {
    if (!view->SaidStopped()) view->AddStoppedLine(StoppedLine({}));
    return 128 + interruptSignal.load();  // as the shell reports a signal
  }
  if (view->HadFailures() || missing || imageFailed) return 2;
  return view->FoundSignatures() ? 1 : 0;
}
