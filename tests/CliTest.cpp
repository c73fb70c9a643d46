#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "RecordingView.h"
#include "TestSupport.h"
#include "job/ScanFolder.h"
#include "job/ScanJob.h"

namespace {

using namespace testing_support;

struct CliRun {
  int status = -1;  // exit code, or 128 + signal
  std::string out, err;
};

enum class Stderr { Pipe, Terminal };

// Runs veltrane-scan with args in dir. `whileRunning` gets the child's pid.
CliRun RunCli(const std::vector<std::string>& args, const std::string& dir,
              Stderr errKind = Stderr::Pipe, void (*whileRunning)(pid_t) = nullptr) {
  int out[2], err[2];
  if (::pipe(out) != 0) std::abort();
  if (errKind == Stderr::Pipe) {
    if (::pipe(err) != 0) std::abort();
  } else if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) {
    std::abort();
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    if (::chdir(dir.c_str()) != 0) ::_exit(99);
    std::vector<char*> argv{const_cast<char*>(VELTRANE_SCAN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(VELTRANE_SCAN, argv.data());
    ::_exit(98);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (whileRunning != nullptr) whileRunning(pid);
  CliRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0 && ::poll(fds, 2, 30000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {  // end of output (a pty says EIO)
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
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
      {}, {"--bogus", "x"}, {"--mode", "3", "x"}, {"--step", "3", "x"}, {"--step", "four", "x"}};
  for (const auto& args : cases) {
    const CliRun run = RunCli(args, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("veltrane-scan: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage:"), std::string::npos);
  }
  const CliRun help = RunCli({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--mode", "--step", "--quiet", "--version"})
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
    StepScope step(2);
    RunScan((dir / "tree") + "/*", Mode1 | Mode2XA, window, nullptr, nullptr);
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
}

}  // namespace
