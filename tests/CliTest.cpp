#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ChildProcess.h"
#include "RecordingView.h"
#include "TestSupport.h"
#include "job/ScanFolder.h"
#include "job/ScanJob.h"

namespace {

using namespace testing_support;

using CliRun = ChildRun;
enum class Stderr { Pipe, Terminal };

CliRun RunCli(const std::vector<std::string>& args, const std::string& dir,
              Stderr errKind = Stderr::Pipe, const std::function<void(pid_t)>& whileRunning = {}) {
  return RunScannerChild(VELTRANE_SCAN, args, dir, {}, std::chrono::seconds(60),
                         errKind == Stderr::Pipe ? ChildStderr::Pipe : ChildStderr::Terminal,
                         whileRunning);
}

std::vector<uint8_t> WithSignature() {
  std::vector<uint8_t> bytes = CleanBytes(4096);
  Plant(bytes, 2052, 8);
  return bytes;
}

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

class Cli : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(Cli, UsageErrorsExitTwoWithAMessage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--bogus", "x"}, {"--mode", "3", "x"}, {"--step", "3", "x"}, {"--step", "four", "x"},
      {"--jobs", "0", "x"},   {"--jobs", "65", "x"},     {"--jobs", "two", "x"},
      {"--json", "--print0", "x"}, {"--files-from", "a", "--files0-from", "b", "x"}, {"--files-from"},
      {"--image", "x.iso", "--mode", "1"}, {"--image", "x.iso", "--step", "1"}};
  for (const auto& args : cases) {
    const CliRun run = RunCli(args, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("veltrane-scan: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage:"), std::string::npos);
  }
  const CliRun help = RunCli({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--mode", "--step", "--quiet", "--jobs", "--version", "--json", "--print0",
                             "--files-from FILE", "--files0-from FILE", "--image FILE"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(RunCli({"--version"}, dir.path()).status, 0);
}

TEST_F(Cli, ExitStatusesAndOrder) {
  WriteFile(dir / "clean.bin", CleanBytes(5000));
  WriteFile(dir / "bad.bin", WithSignature());
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.bin");
  const std::string bad = SignatureLine(2052, dir / "bad.bin", Mode1);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"clean.bin"}, 0, Lines({OkLine(dir / "clean.bin")})},
      {{"bad.bin"}, 1, Lines({bad})},
      {{"dangling.bin"}, 2, Lines({UnreadableFileLine(dir / "dangling.bin")})},
      {{"dangling.bin", "bad.bin"}, 2, Lines({UnreadableFileLine(dir / "dangling.bin"), bad})},
      {{"bad.bin", "clean.bin"}, 1, Lines({bad, OkLine(dir / "clean.bin")})},
      {{"--quiet", "clean.bin", "bad.bin"}, 1, Lines({bad})},
      {{"--mode", "2", "bad.bin"}, 0, Lines({OkLine(dir / "bad.bin")})},
      {{"missing.bin"}, 2, ""},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(c.args, dir.path());
    EXPECT_EQ(run.status, c.status) << c.args.front();
    EXPECT_EQ(run.out, c.out) << c.args.front();
  }
}

TEST_F(Cli, APathThatNamesNothingIsSaidQuotedAndNeverMeansTheCurrentFolder) {
  WriteFile(dir / "bad.bin", WithSignature());  // would be found if "" meant "."
  const struct {
    std::string arg, said;
  } cases[] = {
      {"", "veltrane-scan: '': No such file or directory\n"},
      {" ", "veltrane-scan: ' ': No such file or directory\n"},
      {"x.bin", "veltrane-scan: 'x.bin': No such file or directory\n"},
      {"it's.bin", "veltrane-scan: 'it'\\''s.bin': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli({c.arg}, dir.path());
    EXPECT_EQ(run.status, 2) << c.arg;
    EXPECT_EQ(run.out, "") << c.arg;
    EXPECT_EQ(run.err, c.said);
  }
}

TEST_F(Cli, SameLinesAsTheWindowsScanAndNoProgressOffTerminal) {
  std::filesystem::create_directories(dir / "tree/sub");
  std::filesystem::create_directories(dir / "tree/.cache");
  WriteFile(dir / "tree/a.bin", WithSignature());
  WriteFile(dir / "tree/sub/b.bin", CleanBytes(3000));
  WriteFile(dir / "tree/.cache/c.bin", WithSignature());
  WriteFile(dir / "tree/%s.bin", CleanBytes(10));

  RecordingView window;
  {
    const auto old = std::filesystem::current_path();
    RunScan((dir / "tree") + "/*", ScanSettings{2, Mode1 | Mode2XA}, window, nullptr, nullptr);
    std::filesystem::current_path(old);
  }
  std::string expected;
  for (const std::string& line : window.Lines()) expected += line + "\n";

  // A relative directory, from where the command starts.
  const CliRun run = RunCli({"--step", "2", "tree"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");  // stderr is a pipe: no status line
  EXPECT_EQ(RunCli({"--step", "2", "tree/*"}, dir.path()).out, expected);
}

TEST_F(Cli, StatusLineOnATerminalIsClearedAtTheEnd) {
  WriteFile(dir / "a.bin", CleanBytes(3 << 20));
  const CliRun run = RunCli({"a.bin"}, dir.path(), Stderr::Terminal);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("a.bin"), std::string::npos);
  EXPECT_GE(run.err.size(), 4u);
  EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K");
}

TEST_F(Cli, InterruptStopsPromptlyWith130) {
  WriteFile(dir / "a.bin", CleanBytes(100));
  {
    std::ofstream big(dir / "b.bin", std::ios::binary);
    big.seekp((int64_t{64} << 30) - 1);  // sparse: far longer than the test may run
    big.put('\0');
  }
  const CliRun run = RunCli({"."}, dir.path(), Stderr::Pipe, [](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
  });
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(run.out, Lines({OkLine(dir / "a.bin")}));
  // Standard output holds only result lines; where the scan stopped is said on
  // standard error, in the window's words.
  EXPECT_EQ(run.err, StoppedLine(dir / "b.bin") + "\n");
}

}  // namespace
