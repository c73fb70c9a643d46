/*
 * Runs the veltrane-scan program as a child process inside a scratch folder and checks its exit
 * status, standard output and standard error. The cases cover usage errors, help and
 * shell-completion text, quoting of names, missing paths and masks, over-long names, pipes, FIFOs,
 * devices and interrupts. RunCli wraps RunScannerChild with the scanner binary, a 60-second limit
 * and a choice of stderr as a pipe or a terminal. Its optional callback gets the running child's
 * pid; the interrupt and FIFO tests use it to wait until a file is held open and then signal or
 * write. Expected lines come from the shared line builders, and one test compares against lines
 * recorded from an in-process RunScan.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "cli/ShellQuote.h"
#include "RecordingView.h"
#include "TestSupport.h"
#include "job/ScanFolder.h"
#include "job/ScanJob.h"

namespace {

using namespace testing_support;

using CliRun = ChildRun;
// Chooses whether the child's standard error is a pipe or a terminal. The status line is checked
// only on a terminal; on a pipe a normal scan leaves stderr empty.
enum class Stderr { Pipe, Terminal };

// Every run gets a 60-second limit. When whileRunning is given, it is called with the pid of the
// child that is still running.
CliRun RunCli(const std::vector<std::string>& args, const std::string& dir,
              Stderr errKind = Stderr::Pipe, const std::function<void(pid_t)>& whileRunning = {}) {
  return RunScannerChild(VELTRANE_SCAN, args, dir, {}, std::chrono::seconds(60),
                         errKind == Stderr::Pipe ? ChildStderr::Pipe : ChildStderr::Terminal,
                         whileRunning);
}

// Returns a 4096-byte clean buffer with one signature planted at offset 2052. ExitStatusesAndOrder
// expects this as a Mode 1 hit at 2052, and expects --mode 2 to find nothing in it.
std::vector<uint8_t> WithSignature() {
  std::vector<uint8_t> bytes = CleanBytes(4096);
  Plant(bytes, 2052, 8);
  return bytes;
}

// Puts a newline after each line, the last one included, so Lines({a, b}) gives "a\nb\n". An empty
// list gives an empty string, which matches a run that prints nothing.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Each test gets its own ScratchDir. It serves as the child's working folder, so relative
// arguments such as "clean.bin" resolve inside it.
class Cli : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(Cli, UsageErrorsSayWhatIsWrongAndPointToHelp) {
  const std::string tryHelp = "Try 'veltrane-scan --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    std::string said;  // the first line, without "veltrane-scan: "; empty: CLI11's own words
  } cases[] = {
      {{}, "PATH or --image is required"},
      {{"--bogus", "x"}, ""},
      {{"--files-from"}, ""},
      {{"--mode", "3", "x"}, "--mode: '3' is not 1, 2 or both"},
      {{"--step", "3", "x"}, "--step: '3' is not 1, 2 or 4"},
      {{"--step", "four", "x"}, "--step: 'four' is not 1, 2 or 4"},
      {{"--step", "04", "x"}, "--step: '04' is not 1, 2 or 4"},
      {{"--step", "1e0", "x"}, "--step: '1e0' is not 1, 2 or 4"},
      {{"--step= 4", "x"}, "--step: ' 4' is not 1, 2 or 4"},
      {{"--jobs", "0", "x"}, "--jobs: '0' is not a number from 1 to 64 (decimal digits, no leading 0)"},
      {{"--jobs", "65", "x"}, "--jobs: '65' is not a number from 1 to 64 (decimal digits, no leading 0)"},
      {{"--jobs", "010", "x"}, "--jobs: '010' is not a number from 1 to 64 (decimal digits, no leading 0)"},
      {{"--jobs", "0x10", "x"}, "--jobs: '0x10' is not a number from 1 to 64 (decimal digits, no leading 0)"},
      {{"--jobs", "1e1", "x"}, "--jobs: '1e1' is not a number from 1 to 64 (decimal digits, no leading 0)"},
      {{"--jobs", "+8", "x"}, "--jobs: '+8' is not a number from 1 to 64 (decimal digits, no leading 0)"},
      {{"--jobs", "99999999999", "x"}, "--jobs: '99999999999' is not a number from 1 to 64 (decimal digits, no leading 0)"},
      {{"--jobs", "two", "x"}, "--jobs: 'two' is not a number from 1 to 64 (decimal digits, no leading 0)"},
      {{"--json", "--print0", "x"}, ""},
      {{"--files-from", "a", "--files0-from", "b", "x"}, ""},
      {{"--image", "x.iso", "--mode", "1"}, ""},
      {{"--image", "x.iso", "--step", "1"}, ""},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(c.args, dir.path());
    // A failing case is labelled only by its first and last argument; a case with no arguments is
    // labelled "(none)".
    const std::string shown = c.args.empty() ? "(none)" : c.args.front() + " " + c.args.back();
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_TRUE(run.out.empty()) << shown;
    // One line saying what is wrong and one pointing to --help, not the whole help.
    ASSERT_EQ(run.err.rfind("veltrane-scan: ", 0), 0u) << run.err;
    // end marks the end of the first line. Everything after it must be exactly the --help pointer,
    // so the message has two lines in all.
    const size_t end = run.err.find('\n');
    ASSERT_NE(end, std::string::npos) << run.err;
    if (!c.said.empty()) {
      // 15 is the length of "veltrane-scan: ", so this compares the text between that prefix and
      // the first newline.
      EXPECT_EQ(run.err.substr(15, end - 15), c.said);
    }
    EXPECT_EQ(run.err.substr(end + 1), tryHelp) << shown;
  }
  // What is allowed still works, in either spelling of an option's value.
  WriteFile(dir / "clean.bin", CleanBytes(5000));
  // These sets mix the separate and "=" spellings and use values at the edges of the ranges
  // (--jobs 1 and --jobs 64). Each set must scan clean.bin with status 0.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--jobs", "10", "--step", "1", "clean.bin"},
        {"--jobs=64", "--step=2", "--mode=1", "clean.bin"}, {"--jobs", "1", "--mode", "both", "clean.bin"}}) {
    const CliRun run = RunCli(args, dir.path());
    EXPECT_EQ(run.status, 0) << args.front() << " " << run.err;
    EXPECT_EQ(run.out, Lines({OkLine(dir / "clean.bin")}));
  }
  EXPECT_EQ(RunCli({"--version"}, dir.path()).status, 0);
}

TEST_F(Cli, HelpReadsAsGnuToolsWriteItAndTheCompletionFollowsIt) {
  const CliRun help = RunCli({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  // The GNU-style usage line must be the very first line of the help.
  EXPECT_EQ(help.out.rfind("Usage: veltrane-scan [OPTION]... [PATH]...\n", 0), 0u) << help.out;
  for (const char* line : {"  -h, --help  ", "      --mode={1|2|both}  ", "      --step={1|2|4}  ",
                           "      --jobs=N  ", "      --quiet  ", "      --version  ", "      --json  ",
                           "      --print0  ", "      --files-from=FILE  ", "      --files0-from=FILE  ",
                           "      --image=FILE  "}) {
    // Each listed entry ends in two spaces. The check drops them and looks for the rest after a
    // newline and before one space, so the option must start its own line.
    const std::string trimmed = std::string(line).substr(0, std::string(line).size() - 2);
    const size_t at = help.out.find("\n" + trimmed + " ");
    EXPECT_NE(at, std::string::npos) << line;
  }
  // None of CLI11's own notation, which help2man would copy into the man page.
  for (const char* notation : {"-h,--help", "TEXT", "INT", "Positionals", "[OPTIONS]", "=both", ":{"})
    EXPECT_EQ(help.out.find(notation), std::string::npos) << notation;
  // Every description starts in one column, and no line runs past 80 columns.
  size_t column = 0;
  // The first option line fixes column, the start of its description; every later option line must
  // start its description in that same column.
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    // Only option lines are measured, meaning those starting with "  -" or "      --". Wrapped
    // description lines are skipped.
    if (line.rfind("  -", 0) != 0 && line.rfind("      --", 0) != 0) continue;
    // The option text ends at the first double space found two characters past the first
    // non-space. For "  -h, --help  Show" the gap comes right after "--help", and the description
    // starts at the next non-space.
    const size_t gap = line.find("  ", 2 + line.find_first_not_of(' '));
    ASSERT_NE(gap, std::string::npos) << line;
    const size_t text = line.find_first_not_of(' ', gap);
    if (column == 0) column = text;
    EXPECT_EQ(text, column) << line;
  }

  // The completion reads the options, their choices and which take a file from it.
  const std::string script = R"(
    . "$1"; compopt() { :; }
    complete_at() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _veltrane_scan
                    printf '%s,' "${COMPREPLY[@]}"; echo; }
    complete_at "$2" --
    complete_at "$2" --mode ''
    complete_at "$2" --step = ''
    complete_at "$2" --jobs ''
    complete_at "$2" --files-from li
  )";
  // list.txt gives file completion a name to offer for the typed prefix "li".
  WriteFile(dir / "list.txt", CleanBytes(1));
  // Bash sources the completion script given as $1, stubs out compopt, and calls _veltrane_scan
  // with COMP_WORDS set as if typed. Each output line is COMPREPLY joined by commas, so --jobs,
  // which has no choices, gives a lone comma.
  const ChildRun completed = RunScannerChild(
      "/bin/bash", {"--norc", "--noprofile", "-c", script, "-", VELTRANE_COMPLETION, VELTRANE_SCAN},
      dir.path());
  EXPECT_EQ(completed.status, 0) << completed.err;
  // The "--step = ''" word form still offers 1,2,4, so a value after a separate "=" word is
  // completed like a value after a space.
  EXPECT_EQ(completed.out,
            "--mode,--step,--jobs,--quiet,--json,--print0,--files-from,--files0-from,--image,--help,"
            "--version,\n1,2,both,\n1,2,4,\n,\nlist.txt,\n");
}

TEST_F(Cli, HelpAndVersionThatCannotBeWrittenAreAnErrorWithItsReason) {
  // Standard output on a device that is always full (a scan's lines: HostileTree).
  const auto full = [] {
    // Returns false if /dev/full cannot be opened or moved onto descriptor 1. Otherwise every
    // later write to standard output fails with "No space left on device".
    const int fd = ::open("/dev/full", O_WRONLY);
    return fd >= 0 && ::dup2(fd, 1) == 1;
  };
  const std::string said = "veltrane-scan: write error on standard output: No space left on device\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--version"}}) {
    // Writing help or version then fails, and the scanner must report the write error with status
    // 2 instead of exiting 0.
    const ChildRun run = RunScannerChild(VELTRANE_SCAN, args, dir.path(), full);
    EXPECT_EQ(run.status, 2) << args.front();
    EXPECT_EQ(run.err, said) << args.front();
  }
}

// ShellQuoted puts printable runs in single quotes and control bytes in $'...' escapes, joined
// with no spaces. A single quote inside a name is written as '\''.
TEST(ShellQuoted, ControlBytesStandOutsideTheQuotesAndTheShellReadsTheNameBack) {
  const struct {
    std::string name, quoted;
  } cases[] = {
      {"plain.bin", "'plain.bin'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"plain.bin\r", "'plain.bin'$'\\r'"},
      {"\x1b[31mred", "$'\\033''[31mred'"},
      {std::string("a\0b\n\t\x7f", 6), "'a'$'\\000''b'$'\\n\\t\\177'"},
      {"\a\b\v\f\x01\x1f", "$'\\a\\b\\v\\f\\001\\037'"},
      {"caf\xc3\xa9 \xff", "'caf\xc3\xa9 \xff'"},  // bytes past ASCII are no controls
  };
  std::string script;
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_EQ(ShellQuoted(c.name), c.quoted);
    // printf %s stops at a NUL, as any use of a name would.
    if (c.name.find('\0') == std::string::npos) {
      // Each name is printed with a trailing slash, so the shell's output must rebuild every name
      // byte for byte, the empty name included.
      script += "printf '%s/' " + c.quoted + "\n";
      expected += c.name + "/";
    }
  }
  // The shell runs in "/" because the script needs no files.
  const ChildRun shell = RunScannerChild("/bin/bash", {"--norc", "--noprofile", "-c", script}, "/");
  EXPECT_EQ(shell.status, 0) << shell.err;
  EXPECT_EQ(shell.out, expected);
}

TEST_F(Cli, ANameWithControlBytesIsQuotedInEveryMessage) {
  // A CR LF list on Linux: the CR belongs to the name, and must show.
  WriteFile(dir / "plain.bin", CleanBytes(10));
  // The list holds two lines: "plain.bin" followed by a CR before its LF, and ESC "[2J". plain.bin
  // exists, but the CR makes a different name, so both lines miss, each gets its own quoted
  // message, and the status is 2.
  WriteFile(dir / "list", {'p', 'l', 'a', 'i', 'n', '.', 'b', 'i', 'n', '\r', '\n', 0x1b, '[', '2', 'J', '\n'});
  const CliRun run = RunCli({"--files-from", "list"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "veltrane-scan: 'plain.bin'$'\\r': No such file or directory\n"
            "veltrane-scan: $'\\033''[2J': No such file or directory\n");
  // The name of the list itself is quoted by the same rules when the list cannot be read.
  const CliRun list = RunCli({"--files-from", "x\ry"}, dir.path());
  EXPECT_EQ(list.err, "veltrane-scan: cannot read the list 'x'$'\\r''y': No such file or directory\n");
}

TEST_F(Cli, ExitStatusesAndOrder) {
  WriteFile(dir / "clean.bin", CleanBytes(5000));
  WriteFile(dir / "bad.bin", WithSignature());
  // A link to a name that does not exist gets an unreadable-file line on standard output, whereas
  // missing.bin prints nothing there.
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
  // Status 2 outranks 1: a dangling link before a signature file still ends with 2. Lines keep the
  // order of the arguments, and --quiet drops OK lines but keeps signature lines.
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
  // Each case expects status 2, an empty standard output and exactly one message. The argument in
  // it is quoted as ShellQuoted does, so "it's.bin" becomes 'it'\''s.bin'.
  for (const auto& c : cases) {
    const CliRun run = RunCli({c.arg}, dir.path());
    EXPECT_EQ(run.status, 2) << c.arg;
    EXPECT_EQ(run.out, "") << c.arg;
    EXPECT_EQ(run.err, c.said);
  }
}

// A typed mask that matches nothing checked nothing, and says so; a folder named
// as a folder is checked whole, and an empty one is clean.
TEST_F(Cli, AMaskThatMatchesNothingIsSaidAndIsNoCleanRun) {
  std::filesystem::create_directories(dir / "iso");
  std::filesystem::create_directories(dir / "emptydir");
  WriteFile(dir / "iso/a.iso", CleanBytes(5000));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"iso/*.isoo"}, 2, "", "veltrane-scan: 'iso/*.isoo': no file matches\n"},
      {{"emptydir/*"}, 2, "", "veltrane-scan: 'emptydir/*': no file matches\n"},
      {{"emptydir"}, 0, "", ""},
      {{"iso/*.iso"}, 0, Lines({OkLine(dir / "iso/a.iso")}), ""},
      {{"iso/*.isoo", "iso/a.iso"}, 2, Lines({OkLine(dir / "iso/a.iso")}),
       "veltrane-scan: 'iso/*.isoo': no file matches\n"},
  };
  // The last case shows that an unmatched mask does not stop the other arguments from being
  // scanned, but the status stays 2.
  for (const auto& c : cases) {
    const CliRun run = RunCli(c.args, dir.path());
    EXPECT_EQ(run.status, c.status) << c.args.front();
    EXPECT_EQ(run.out, c.out) << c.args.front();
    EXPECT_EQ(run.err, c.err) << c.args.front();
  }
  // In JSON the unmatched mask becomes a record of type "missing" carrying its text, and the
  // summary counts 1 under "missing".
  const CliRun json = RunCli({"--json", "iso/*.isoo"}, dir.path());
  EXPECT_NE(json.out.find(R"({"type":"missing","path":{"text":"iso/*.isoo"}})"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(R"("missing":1)"), std::string::npos) << json.out;
}

TEST_F(Cli, ANameTooLongForAnyFolderIsSaidWithTheSystemsReason) {
  // 255 bytes is the most a name can hold; one more names nothing anywhere.
  const std::string longest(255, 'n'), tooLong(256, 'n');
  std::filesystem::create_directory(dir / "sub");
  for (const std::string& argument : {longest, tooLong, "sub/" + tooLong}) {
    const CliRun run = RunCli({argument}, dir.path());
    // fits tells whether the last component is at most 255 bytes. With no slash, rfind gives npos
    // and npos + 1 wraps to 0, so the whole argument counts. So longest fits ("No such file or
    // directory"), while tooLong and "sub/" + tooLong do not ("File name too long").
    const bool fits = argument.size() - (argument.rfind('/') + 1) <= 255;
    EXPECT_EQ(run.status, 2) << argument.size();
    EXPECT_EQ(run.out, "") << argument.size();
    EXPECT_EQ(run.err, "veltrane-scan: '" + argument + "': " +
                           (fits ? "No such file or directory" : "File name too long") + "\n");
  }
}

TEST_F(Cli, SameLinesAsTheWindowsScanAndNoProgressOffTerminal) {
  std::filesystem::create_directories(dir / "tree/sub");
  std::filesystem::create_directories(dir / "tree/.cache");
  WriteFile(dir / "tree/a.bin", WithSignature());
  WriteFile(dir / "tree/sub/b.bin", CleanBytes(3000));
  WriteFile(dir / "tree/.cache/c.bin", WithSignature());
  // A name holding a percent sign must come out exactly as the window prints it.
  WriteFile(dir / "tree/%s.bin", CleanBytes(10));

  // RecordingView collects the lines that an in-process RunScan gives the window; those lines
  // become the expected CLI output.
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
  // Naming the folder and naming its contents by a mask must give the same lines.
  EXPECT_EQ(RunCli({"--step", "2", "tree/*"}, dir.path()).out, expected);
}

TEST_F(Cli, StatusLineOnATerminalIsClearedAtTheEnd) {
  // The file is 3 MiB (3 << 20 bytes).
  WriteFile(dir / "a.bin", CleanBytes(3 << 20));
  const CliRun run = RunCli({"a.bin"}, dir.path(), Stderr::Terminal);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("a.bin"), std::string::npos);
  EXPECT_GE(run.err.size(), 4u);
  // The output must end with a carriage return followed by ESC [K. Together they return to the
  // start of the line and erase the status line, leaving the terminal clean.
  EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K");
}

TEST_F(Cli, InterruptStopsPromptlyWith130) {
  WriteFile(dir / "a.bin", CleanBytes(100));
  {
    std::ofstream big(dir / "b.bin", std::ios::binary);
    // Seeking to 64 GiB minus one byte and writing a single byte makes a 64 GiB file that takes
    // almost no disk space.
    big.seekp((int64_t{64} << 30) - 1);  // sparse: far longer than the test may run
    big.put('\0');
  }
  // One job, so that a.bin is done once b.bin is open; the stop comes while b.bin is read.
  const CliRun run = RunCli({"--jobs", "1", "."}, dir.path(), Stderr::Pipe, [&](pid_t pid) {
    // SIGINT is sent only once the child holds b.bin open. With one job, a.bin's OK line has
    // already been written by then.
    ASSERT_TRUE(WaitUntilHolding(pid, dir / "b.bin"));
    ::kill(pid, SIGINT);
  });
  // 130 is 128 plus 2, the number of SIGINT, which is the usual status for a stop by Ctrl-C.
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(run.out, Lines({OkLine(dir / "a.bin")}));
  // Standard output holds only result lines; where the scan stopped is said on
  // standard error, in the window's words.
  EXPECT_EQ(run.err, StoppedLine(dir / "b.bin") + "\n");
}


// A pipe or FIFO named as a PATH is read as a stream to its end, and gives the
// lines the file gives; a device that is no file is said to be one; a FIFO met in
// a walked tree stays unread, as every such entry does.
TEST_F(Cli, APipeNamedAsAPathIsReadToItsEnd) {
  std::vector<uint8_t> bytes = CleanBytes(700000);
  // Four signatures are spread through the 700000 bytes, the last one planted 20 bytes before the
  // end.
  for (size_t at : {size_t{2052}, size_t{262140}, size_t{524290}, size_t{699980}}) Plant(bytes, at, 8);
  WriteFile(dir / "bad.bin", bytes);
  const CliRun file = RunCli({"bad.bin"}, dir.path());
  ASSERT_EQ(file.status, 1);
  const std::string path = dir / "bad.bin";
  // as rewrites the file's output with name in place of every occurrence of the path. at moves
  // past the inserted name, so a replacement is never searched again.
  const auto as = [&](const std::string& name) {
    std::string text = file.out;
    for (size_t at = 0; (at = text.find(path, at)) != std::string::npos; at += name.size()) text.replace(at, path.size(), name);
    return text;
  };
  const struct {
    const char* shell;  // $0 is the scanner
    std::string name;
  } pipes[] = {
      {"cat bad.bin | exec \"$0\" /dev/stdin", "/dev/stdin"},
      {"exec \"$0\" /dev/stdin < bad.bin", "/dev/stdin"},
  };
  for (const auto& c : pipes) {
    // bash -c runs with the scanner as $0 and execs it. Its standard input is then a pipe or a
    // redirected file, reached through /dev/stdin.
    const CliRun run = RunScannerChild("/bin/bash", {"-c", c.shell, VELTRANE_SCAN}, dir.path());
    EXPECT_EQ(run.status, 1) << c.shell << run.err;
    EXPECT_EQ(run.out, as(c.name)) << c.shell;
  }
  // Process substitution gives a /dev/fd path whose number varies, so only the number of lines is
  // compared.
  const CliRun fd = RunScannerChild("/bin/bash", {"-c", "exec \"$0\" <(cat bad.bin)", VELTRANE_SCAN}, dir.path());
  EXPECT_EQ(fd.status, 1) << fd.err;
  EXPECT_EQ(std::count(fd.out.begin(), fd.out.end(), '\n'), std::count(file.out.begin(), file.out.end(), '\n')) << fd.out;
  // The first 2000 bytes end before the first signature at 2052, so this stream is clean and the
  // status is 0.
  const CliRun clean = RunScannerChild("/bin/bash", {"-c", "head -c 2000 bad.bin | exec \"$0\" /dev/stdin", VELTRANE_SCAN}, dir.path());
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, Lines({OkLine("/dev/stdin")}));

  const std::string fifo = dir / "bad.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer opens the FIFO only after the scanner holds it. It then writes every byte and
  // closes, which gives the reader its end of file.
  const CliRun fromFifo = RunCli({"bad.fifo"}, dir.path(), Stderr::Pipe, [&](pid_t pid) {
    ASSERT_TRUE(WaitUntilHolding(pid, fifo));
    std::ofstream(fifo, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  });
  EXPECT_EQ(fromFifo.status, 1) << fromFifo.err;
  EXPECT_EQ(fromFifo.out, as(fifo));

  // /dev/null is a character device. It is refused with status 2 and a message on standard output,
  // and it is never read.
  const CliRun device = RunCli({"/dev/null"}, dir.path());
  EXPECT_EQ(device.status, 2);
  EXPECT_EQ(device.out, Lines({"Couldn't open or read file \"/dev/null\": it is a character device, not a file"}));

  // In a tree the FIFO is an entry like any other: looked at, never read or waited on.
  const CliRun tree = RunCli({"--jobs", "1", "."}, dir.path());
  // bad.bin's lines must come before the FIFO's OK line.
  EXPECT_EQ(tree.out, file.out + Lines({OkLine(fifo)})) << tree.err;
}

// A stop while the scan waits for a FIFO's writer stops it; the FIFO is not
// called clean.
TEST_F(Cli, AStopWhileAFifoHasNoWriterIsAStop) {
  const std::string fifo = dir / "never.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO never gets a writer, so the scanner is left waiting on it. SIGINT must then end the
  // scan with 130 and a stopped line naming the FIFO, and print no OK line.
  const CliRun run = RunCli({"never.fifo"}, dir.path(), Stderr::Pipe, [&](pid_t pid) {
    ASSERT_TRUE(WaitUntilHolding(pid, fifo));
    ::kill(pid, SIGINT);
  });
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, StoppedLine(fifo) + "\n");
}

}  // namespace
