// veltrane-scan: the window's scan for scripts, servers and batch checks.
#include <cerrno>
#include <cstring>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>

#include "CliOptions.h"
#include "JsonView.h"
#include "PathList.h"
#include "TerminalView.h"
#include "engine/BlockMatcher.h"
#include "engine/FileScanner.h"
#include "image/ImageScan.h"
#include "platform/PathRules.h"
#include "job/PerfMeter.h"
#include "results/ResultLines.h"
#include "job/ScanJob.h"
#include "job/ScanPool.h"
#include "platform/Console.h"
#include "platform/Folder.h"

namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> interruptStatus{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// Ends the scan at the next block; the lines printed so far stand.
void OnInterrupt(int exitStatus) {
  interruptStatus.store(exitStatus);
  interrupted.store(true);
}

std::string ListName(const std::string& name) {
  return name == "-" ? std::string("standard input") : ShellQuoted(name);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // the throughput figure uses the user's decimal separator
  const CliParse parse = ParseCommandLine(platform::Arguments(argc, argv));
  if (parse.outcome == CliParse::Outcome::Exit) return parse.exitCode;
  const CliOptions& options = parse.options;

  platform::OnStopRequest(OnInterrupt);
  platform::PrepareStandardStreams();

  const bool terminal = platform::IsTerminal(stderr);
  std::shared_ptr<TerminalView> view;
  if (options.json)
    view = std::make_shared<JsonView>(stdout, terminal ? stderr : nullptr, options.quiet,
                                      &interrupted);
  else
    view = std::make_shared<TerminalView>(stdout, terminal ? stderr : nullptr, options.quiet,
                                          &interrupted,
                                          options.print0 ? std::string(1, '\0') : platform::LineEnd());
  // Relative paths, from the arguments and the list alike, start here.
  const std::string startDir = platform::CurrentFolderPath();
  PathList list;
  if (options.listFile) {
    if (!list.Open(*options.listFile, options.listSeparator)) {
      platform::WriteText(stderr, "veltrane-scan: cannot read the list " + ListName(*options.listFile) +
                                      ": " + std::strerror(errno) + "\n");
      return 2;
    }
  }

  TPerfMeasuring* meter = terminal ? new TPerfMeasuring(view) : nullptr;
  const auto meterControl = meter != nullptr ? meter->Control() : nullptr;
  const ScanSettings settings{options.step, options.modeMask};
  const auto started = std::chrono::steady_clock::now();
  int64_t bytesRead = 0;
  const int wantedJobs = options.jobs > 0 ? options.jobs : DefaultScanJobs();
  const int jobs = JobsWithinHandleLimit(wantedJobs);
  if (jobs < wantedJobs && (!options.paths.empty() || options.listFile))
    std::fprintf(stderr, "veltrane-scan: %d jobs instead of %d: this process may not open enough files at once (ulimit -n)\n",
                 jobs, wantedJobs);
  // A run of files named one after another is scanned by the workers at once,
  // as a folder's files are; anything else waits for their lines.
  NamedFiles files(settings, *view, meter, &interrupted, jobs);
  const auto scan = [&](const std::string& argument) {
    PathTarget target;
    const std::string path =
        ScanPathFor(argument, startDir, target, [&](const std::string& resolved) { return files.Look(resolved); });
    // An empty one (an unset variable, say) is never the current folder. Only a
    // line of a list can hold a NUL, and no name can: the system would see less.
    if (argument.empty() || argument.find('\0') != std::string::npos ||
        target.kind == PathTarget::Kind::Nothing) {
      files.AddResult(MissingResult(argument, target.why.empty() ? platform::NoSuchFileText() : target.why));
      return;
    }
    if (target.kind == PathTarget::Kind::File) {
      files.Add(path, target.type);
      return;
    }
    bytesRead += files.Finish();
    if (interrupted) return;
    const ScanCounts before = view->Counts();
    bytesRead += RunScan(path, settings, *view, meter, &interrupted, jobs, target.type).bytesRead;
    const ScanCounts after = view->Counts();
    // A mask typed here that matched nothing checked nothing: that is no clean
    // run. A folder named as a folder may well be empty.
    if (target.kind == PathTarget::Kind::Masked && !interrupted && after.files == before.files &&
        after.unreadable == before.unreadable)
      view->AddResult(MissingResult(argument, "no file matches"));
  };
  for (const std::string& given : options.images) {
    if (interrupted) break;
    // Full paths in the lines, as for every other file; "-" is standard input.
    const std::string image = given == "-" ? given : CleanPath(ResolvedPath(given, startDir));
    const auto imageBytes = std::make_shared<std::atomic<int64_t>>(0);
    if (meter != nullptr) meter->Measure(imageBytes);
    const ImageOutcome outcome = ScanImage(image, *view, &interrupted, imageBytes.get());
    if (meter != nullptr) meter->Pause();
    bytesRead += imageBytes->load();
    if (outcome == ImageOutcome::Interrupted) break;  // the scan has said where it stopped
  }
  for (const std::string& argument : options.paths) {
    if (interrupted) break;
    scan(argument);
  }
  // Whoever writes the list may wait for the lines of the names so far.
  list.BeforeWaiting([&] {
    files.Flush();
    view->Finish();
  });
  std::string entry;
  while (!interrupted && list.IsOpen() && list.Next(entry, &interrupted)) scan(entry);
  bytesRead += files.Finish();
  // A list cut short left paths unchecked: it is said, and counted, as a file that could not be read.
  if (list.Error() != 0) view->AddResult(UnreadableListResult(*options.listFile, std::strerror(list.Error())));
  if (meterControl) {
    meterControl->Terminate();
    meterControl->WaitFor(std::chrono::seconds(2));
  }
  if (interrupted && !view->SaidStopped()) view->AddResult(StoppedResult({}));
  view->AddSummary(bytesRead, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count());
  view->Finish();
  // Lines that never reached their reader (a full disk) must not pass for a clean scan.
  if (view->WriteFailed()) {
    std::fprintf(stderr, "%s\n", WriteErrorMessage(view->WriteErrno()).c_str());
    return 2;
  }
  if (interrupted) return interruptStatus.load();  // as the shell reports a signal
  const ScanCounts counts = view->Counts();
  if (counts.unreadable > 0 || counts.missing > 0) return 2;
  return counts.signatures > 0 ? 1 : 0;
}
