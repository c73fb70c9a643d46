// veltrane-scan for programs: results as JSON, paths from a list, lines ended in
// NUL, and an archive split between processes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ChildProcess.h"
#include "ScanJson.h"
#include "TestSupport.h"
#include "cli/JsonView.h"
#include "cli/ListText.h"
#include "results/ResultLines.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

ChildRun RunCli(const std::vector<std::string>& args, const std::string& dir,
                const std::function<void(pid_t)>& whileRunning = {}) {
  return RunScannerChild(VELTRANE_SCAN, args, dir, {}, std::chrono::seconds(60), ChildStderr::Pipe,
                         whileRunning);
}

// veltrane-scan with a pipe for its standard input, read as the test goes. Every
// wait is bounded, so a scanner that hangs fails the test instead.
class PipedScanner {
 public:
  PipedScanner(const std::vector<std::string>& args, const std::string& dir) {
    int toChild[2], fromOut[2], fromErr[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromOut, O_CLOEXEC) != 0 ||
        ::pipe2(fromErr, O_CLOEXEC) != 0)
      std::abort();
    std::vector<char*> argv{const_cast<char*>(VELTRANE_SCAN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromOut[1], 1);
      ::dup2(fromErr[1], 2);
      if (::chdir(dir.c_str()) != 0) ::_exit(97);
      ::execv(VELTRANE_SCAN, argv.data());
      ::_exit(98);
    }
    ::close(toChild[0]);
    ::close(fromOut[1]);
    ::close(fromErr[1]);
    in_ = toChild[1];
    out_ = fromOut[0];
    err_ = fromErr[0];
  }
  ~PipedScanner() {
    CloseInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  PipedScanner(const PipedScanner&) = delete;
  PipedScanner& operator=(const PipedScanner&) = delete;

  void Write(const std::string& text) {
    ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // Reads standard output until it holds `text`, or 30 seconds have passed.
  bool WaitForOutput(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      out.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Closes the input, reads the rest and returns the exit status (-1 after 60 seconds).
  int Finish() {
    CloseInput();
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int open = 2; open > 0;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0) return -1;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string out, err;

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

// A file with a Mode 2 XA find at 100 and a Mode 1 find at 2052.
std::vector<uint8_t> TwoFinds() {
  std::vector<uint8_t> bytes = CleanBytes(4096);
  Plant(bytes, 100, 12 + 100);
  Plant(bytes, 2052, 4 + 4);
  return bytes;
}

std::vector<uint8_t> ManyFinds(int count) {
  std::vector<uint8_t> bytes = CleanBytes(static_cast<size_t>(count) * 16 + 4096);
  for (int k = 0; k < count; ++k) {
    const size_t at = static_cast<size_t>(k) * 16;
    Plant(bytes, at, 4 + static_cast<int>(at % 2048));
  }
  return bytes;
}

std::string Lines(const std::vector<std::string>& lines, char end = '\n') {
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

// The object lines for an ASCII path.
std::string Obj(const std::string& type, const std::string& path) {
  return R"({"type":")" + type + R"(","path":{"text":")" + path + R"("}})";
}
std::string Find(const std::string& path, int64_t offset, int mode) {
  return R"({"type":"signature","path":{"text":")" + path + R"("},"offset":)" +
         std::to_string(offset) + R"(,"mode":)" + std::to_string(mode) + "}";
}
std::string Summary(int64_t files, int64_t signatures, int64_t unreadable, int64_t missing,
                    int64_t bytes) {
  return R"({"type":"summary","files":)" + std::to_string(files) + R"(,"signatures":)" +
         std::to_string(signatures) + R"(,"unreadable":)" + std::to_string(unreadable) +
         R"(,"missing":)" + std::to_string(missing) + R"(,"not_checked":0,"bytes":)" + std::to_string(bytes) +
         R"(,"elapsed_ms":T})";
}

// The output with the time the run took left out, which no test can know.
std::string Untimed(std::string out) {
  static const std::string key = "\"elapsed_ms\":";
  for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at)) {
    at += key.size();
    size_t end = at;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
    if (end > at) out.replace(at, end - at, "T");
  }
  return out;
}

TEST(JsonNames, UtfEightIsTextWithControlsEscapedAndAnythingElseIsBase64) {
  const struct {
    std::string name, json;
  } cases[] = {
      {"/img/a.bin", R"({"text":"/img/a.bin"})"},
      {"", R"({"text":""})"},
      {"quote\"back\\slash/", R"({"text":"quote\"back\\slash/"})"},
      {"nl\ntab\tcr\r\x01\x1f\x7f", R"({"text":"nl\u000atab\u0009cr\u000d\u0001\u001f\u007f"})"},
      {std::string("nul\0in", 6), R"({"text":"nul\u0000in"})"},
      {"\x1b[31mred", R"({"text":"\u001b[31mred"})"},
      {"caf\xc3\xa9", "{\"text\":\"caf\xc3\xa9\"}"},
      {"\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", "{\"text\":\"\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\"}"},
      {"\xc2\x85\xc2\x9b|\xc2\xa0",
       "{\"text\":\"\\u0085\\u009b|\xc2\xa0\"}"},  // C1 controls, then NBSP
      {"\xe2\x80\xa8\xe2\x80\xa9", R"({"text":"\u2028\u2029"})"},
      {"\xff", R"({"bytes":"/w=="})"},
      {"cut\xc3", R"({"bytes":"Y3V0ww=="})"},
      {"\xc0\xaf", R"({"bytes":"wK8="})"},              // an overlong '/'
      {"\xe0\x80\xaf", R"({"bytes":"4ICv"})"},          // the same, three bytes long
      {"\xe0\x82\x80", R"({"bytes":"4IKA"})"},          // U+0080, three bytes long
      {"\xf0\x8f\xbf\xbf", R"({"bytes":"8I+/vw=="})"},  // U+FFFF, four bytes long
      {"\xed\xa0\x80", R"({"bytes":"7aCA"})"},          // a surrogate
      {"\xf4\x90\x80\x80", R"({"bytes":"9JCAgA=="})"},  // past U+10FFFF
      {"\xf5\x80\x80\x80", R"({"bytes":"9YCAgA=="})"},
      {"\x80", R"({"bytes":"gA=="})"},
      {"a\xff\xfe", R"({"bytes":"Yf/+"})"},
      {"new\nline\xff", R"({"bytes":"bmV3CmxpbmX/"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonPath(c.name), c.json);
    // And a strict reader gets the exact bytes back.
    const std::optional<Json> read = JsonReader::Parse(JsonPath(c.name));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(NameBytes(*read), c.name);
  }
}

// Every kind of result a scan can produce, each with awkward names and texts,
// through the JSON view: each comes out as one valid object with its own fields,
// and the summary counts them.
TEST(JsonView, EveryKindOfResultIsOneObjectWithItsFields) {
  const std::string odd = "/a \"q\"\\\n\xff.bin";
  const std::string sheet = "/img/\xe4.cue";
  const ScanResult results[] = {
      SignatureResult(4096, odd, Mode2XA),
      ImageSignatureResult(70000, "/img/d.iso", Mode1, "Mode 1", 37, 1016, "user data"),
      TooManySignaturesResult(odd),
      OkResult("/img/clean.bin"),
      UnreadableFileResult(odd),
      UnreadableFolderResult("/locked"),
      NotCheckedResult(sheet, 2),
      UnreadableImageResult("/img/x.bin", "track 3 (MODE\x01\xff) starts past its end"),
      BadSheetResult(sheet, 7, "unknown command \"\xff\""),
      BadSheetResult(sheet, 0, "no FILE in the sheet"),
      MissingResult("no\tsuch"),
      UnreadableListResult("-", "Is a directory"),
      StoppedResult(odd),
      StoppedResult({}),
  };
  struct Expected {
    const char* type;
    std::vector<std::string> keys;
  };
  const Expected expected[] = {
      {"signature", {"type", "path", "offset", "mode"}},
      {"signature", {"type", "path", "offset", "mode", "lba", "sector_byte", "area"}},
      {"too_many", {"type", "path"}},
      {"ok", {"type", "path"}},
      {"unreadable_file", {"type", "path"}},
      {"unreadable_folder", {"type", "path"}},
      {"not_checked", {"type", "path", "track"}},
      {"unreadable_image", {"type", "path", "reason"}},
      {"bad_sheet", {"type", "path", "line", "reason"}},
      {"bad_sheet", {"type", "path", "line", "reason"}},
      {"missing", {"type", "path"}},
      {"unreadable_list", {"type", "path", "reason"}},
      {"stopped", {"type", "path"}},
      {"stopped", {"type"}},
  };
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  ASSERT_NE(out, nullptr);
  {
    JsonView view(out, nullptr, false);
    for (const ScanResult& r : results) view.AddResult(r);
    view.AddSummary(123, 4);
    view.Finish();
  }
  std::fclose(out);
  const std::string text(buffer, size);
  std::free(buffer);

  const JsonOutput o = ReadJsonOutput(text);
  EXPECT_TRUE(o.badLines.empty()) << text;
  ASSERT_EQ(o.objects.size(), std::size(results) + 1) << text;
  for (size_t i = 0; i < std::size(results); ++i) {
    SCOPED_TRACE(i);
    const Json& v = o.objects[i];
    EXPECT_EQ(TypeOf(v), expected[i].type);
    EXPECT_EQ(v.Keys(), expected[i].keys);
    if (const Json* path = v.Find("path")) {
      EXPECT_EQ(NameBytes(*path), results[i].path);
    }
  }
  EXPECT_EQ(o.objects[1].Find("lba")->number, 37);
  EXPECT_EQ(o.objects[1].Find("sector_byte")->number, 1016);
  EXPECT_EQ(o.objects[1].Find("area")->string, "user data");
  EXPECT_EQ(o.objects[6].Find("track")->number, 2);
  EXPECT_EQ(o.objects[8].Find("line")->number, 7);
  EXPECT_EQ(o.objects[9].Find("line")->number, 0);
  EXPECT_EQ(o.objects[7].Find("reason")->string, "track 3 (MODE\x01\xef\xbf\xbd) starts past its end");
  // Six unreadable (a file, a folder, an image, two sheets and a list), one audio track.
  const std::pair<const char*, int64_t> counts[] = {{"files", 4},   {"signatures", 2}, {"unreadable", 6},
                                                    {"missing", 1}, {"not_checked", 1}, {"bytes", 123}};
  for (const auto& [name, value] : counts) EXPECT_EQ(Field(o.summary, name), value) << name;
}

// The same results as text: every kind has its one line, in the words users and
// scripts know.
TEST(ResultLines, EveryKindHasItsLine) {
  const std::pair<ScanResult, std::string> cases[] = {
      {SignatureResult(2052, "/i/b.bin", Mode1),
       "Warning! Sync signature was found at position 2052  in file \"/i/b.bin\". Mode: Mode 1"},
      {SignatureResult(100, "/i/b.bin", Mode2XA),
       "Warning! Sync signature was found at position 100  in file \"/i/b.bin\". Mode: Mode 2/ XA"},
      {ImageSignatureResult(77848, "/i/d.iso", Mode1, "Mode 1", 37, 1016, "user data"),
       "Warning! Sync signature was found at position 77848  in file \"/i/d.iso\". Mode: Mode 1, LBA 37, "
       "sector byte 1016 (user data)"},
      {TooManySignaturesResult("/i/b.bin"), "Warning! More than 100 sync signatures was found in file \"/i/b.bin\"."},
      {OkResult("/i/%s.bin"), "File \"/i/%s.bin\": OK"},
      {UnreadableFileResult("/i/x"), "Couldn't open or read file \"/i/x\""},
      {UnreadableFolderResult("/i"), "Couldn't open folder \"/i\""},
      {NotCheckedResult("/i/a.cue", 2), "Track 2 of \"/i/a.cue\" is audio: not checked"},
      {UnreadableImageResult("/i/a.bin", "why"), "Couldn't check file \"/i/a.bin\": why"},
      {BadSheetResult("/i/a.cue", 3, "why"), "Couldn't read cue sheet \"/i/a.cue\": line 3: why"},
      {BadSheetResult("/i/a.cue", 0, "why"), "Couldn't read cue sheet \"/i/a.cue\": why"},
      {StoppedResult("/i/b.bin"), "Scan stopped before \"/i/b.bin\" was checked to its end"},
      {StoppedResult({}), "Scan stopped"},
  };
  for (const auto& [result, line] : cases) EXPECT_EQ(ResultLine(result), line);
}

class Scriptable : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(Scriptable, JsonResultsAndSummaryWithTheExitStatusesOfTheText) {
  WriteFile(dir / "clean.bin", CleanBytes(5000));
  WriteFile(dir / "bad.bin", TwoFinds());
  WriteFile(dir / "many.bin", ManyFinds(150));
  fs::create_symlink(dir / "nowhere", dir / "dangling.bin");
  fs::create_directory(dir / "sub");
  WriteFile(dir / "sub/c.bin", CleanBytes(10));
  const std::string clean = Obj("ok", dir / "clean.bin");
  const std::string bad = Find(dir / "bad.bin", 100, 2) + "\n" + Find(dir / "bad.bin", 2052, 1);
  std::vector<std::string> many;
  for (int k = 0; k < 100; ++k) many.push_back(Find(dir / "many.bin", k * 16, 1));
  many.push_back(Obj("too_many", dir / "many.bin"));
  const std::string dangling = Obj("unreadable_file", dir / "dangling.bin");
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out;
  } cases[] = {
      {{"clean.bin"}, 0, {clean, Summary(1, 0, 0, 0, 5000)}},
      {{"bad.bin"}, 1, {bad, Summary(1, 2, 0, 0, 4096)}},
      {{"bad.bin", "bad.bin"}, 1, {bad, bad, Summary(2, 4, 0, 0, 8192)}},
      // Bytes are counted as the engine scans them: not the block where a file's
      // scan stopped, nor a file too short to hold a signature.
      {{"many.bin"}, 1, {Lines(many) + Summary(1, 100, 0, 0, 0)}},
      {{"dangling.bin", "clean.bin"}, 2, {dangling, clean, Summary(1, 0, 1, 0, 5000)}},
      {{"--quiet", "clean.bin", "bad.bin", "sub"}, 1, {bad, Summary(3, 2, 0, 0, 9096)}},
      {{"--mode", "2", "bad.bin"}, 1, {Find(dir / "bad.bin", 100, 2), Summary(1, 1, 0, 0, 4096)}},
      {{"missing.bin", "clean.bin"},
       2,
       {Obj("missing", "missing.bin"), clean, Summary(1, 0, 0, 1, 5000)}},
      // A mask that matches nothing checked nothing.
      {{"nothing-*.bin"}, 2, {Obj("missing", "nothing-*.bin"), Summary(0, 0, 0, 1, 0)}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--json");
    const ChildRun run = RunCli(args, dir.path());
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(Untimed(run.out), Lines(c.out));
    // Everything is on standard output, missing PATHs included.
    EXPECT_EQ(run.err, "");
    const JsonOutput read = ReadJsonOutput(run.out);
    EXPECT_TRUE(read.badLines.empty());
    EXPECT_GE(Field(read.summary, "elapsed_ms"), 0);
  }
}

TEST_F(Scriptable, InterruptedJsonRunSaysWhereItStoppedOnStandardOutput) {
  WriteFile(dir / "a.bin", CleanBytes(100));
  {
    std::ofstream big(dir / "b.bin", std::ios::binary);
    big.seekp((int64_t{64} << 30) - 1);  // sparse: far longer than the test may run
    big.put('\0');
  }
  for (const int signal : {SIGINT, SIGTERM}) {
    const ChildRun run = RunCli({"--json", "."}, dir.path(), [signal](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(pid, signal);
    });
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_EQ(run.err, "");
    const JsonOutput read = ReadJsonOutput(run.out);
    ASSERT_TRUE(read.badLines.empty()) << run.out;
    ASSERT_EQ(read.objects.size(), 3u) << run.out;
    EXPECT_EQ(AsTextLine(read.objects[0]), OkLine(dir / "a.bin"));
    EXPECT_EQ(TypeOf(read.objects[1]), "stopped");
    EXPECT_EQ(read.objects[1].Keys(), (std::vector<std::string>{"type", "path"}));
    const Json* path = read.objects[1].Find("path");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(NameBytes(*path), dir / "b.bin");
    EXPECT_EQ(Field(read.summary, "files"), 1);
  }
  // The large file named alone, which the workers read in ranges at once.
  const ChildRun run = RunCli({"--json", "--jobs", "3", "b.bin"}, dir.path(), [&](pid_t pid) {
    ASSERT_TRUE(WaitUntilHolding(pid, dir / "b.bin"));
    ::kill(pid, SIGINT);
  });
  EXPECT_EQ(run.status, 128 + SIGINT);
  const JsonOutput read = ReadJsonOutput(run.out);
  ASSERT_EQ(read.objects.size(), 2u) << run.out;
  EXPECT_EQ(TypeOf(read.objects[0]), "stopped");
  const Json* path = read.objects[0].Find("path");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(NameBytes(*path), dir / "b.bin");
  EXPECT_EQ(Field(read.summary, "files"), 0);
}

TEST_F(Scriptable, PathsFromAListAfterTheArguments) {
  // The NUL-ended list holds a name with a newline, a name that is nowhere, a
  // folder, and a relative path, which starts where the command does.
  fs::create_directories(dir / "work/tree/sub");
  WriteFile(dir / "work/tree/a.bin", CleanBytes(10));
  WriteFile(dir / "work/tree/sub/b.bin", TwoFinds());
  WriteFile(dir / "work/new\nline.bin", CleanBytes(10));
  WriteFile(dir / "work/arg.bin", CleanBytes(10));
  const std::string newline = dir / "work/new\nline.bin";
  const std::vector<std::string> text = {
      OkLine(dir / "work/arg.bin"),  // the argument comes first
      OkLine(newline),
      OkLine(dir / "work/tree/a.bin"),
      SignatureLine(100, dir / "work/tree/sub/b.bin", Mode2XA),
      SignatureLine(2052, dir / "work/tree/sub/b.bin", Mode1),
      OkLine(dir / "work/tree/a.bin"),
  };
  const std::string said = "veltrane-scan: 'nowhere.bin': No such file or directory\n";
  {
    std::ofstream list(dir / "list0", std::ios::binary);
    list << newline << '\0' << "nowhere.bin" << '\0' << dir / "work/tree" << '\0' << "tree/a.bin";
  }
  const ChildRun nuls = RunCli({"arg.bin", "--files0-from", dir / "list0"}, dir / "work");
  EXPECT_EQ(nuls.status, 2);
  EXPECT_EQ(nuls.out, Lines(text));
  EXPECT_EQ(nuls.err, said);

  // The same in JSON, and with NUL-ended lines, from standard input.
  for (const bool json : {true, false}) {
    PipedScanner scanner({json ? "--json" : "--print0", "--files0-from", "-", "arg.bin"},
                         dir / "work");
    std::ifstream list(dir / "list0", std::ios::binary);
    scanner.Write(std::string(std::istreambuf_iterator<char>(list), {}));
    EXPECT_EQ(scanner.Finish(), 2);
    if (json) {
      const JsonOutput read = ReadJsonOutput(scanner.out);
      EXPECT_TRUE(read.badLines.empty());
      EXPECT_EQ(read.lines, text);
      ASSERT_EQ(read.objects.size(), text.size() + 2);
      EXPECT_EQ(TypeOf(read.objects[2]), "missing");
      EXPECT_EQ(NameBytes(*read.objects[2].Find("path")), "nowhere.bin");
      EXPECT_EQ(Field(read.summary, "missing"), 1);
      EXPECT_EQ(scanner.err, "");
    } else {
      EXPECT_EQ(scanner.out, Lines(text, '\0'));
      EXPECT_EQ(scanner.err, said);
    }
  }

  // One path a line; a line with a NUL is a PATH that names nothing, though the
  // system would take it for the name before it. Blank lines are passed over.
  {
    std::ofstream list(dir / "lines", std::ios::binary);
    list << "\ntree/a.bin\n\n"
         << std::string("arg.bin\0x\n", 10) << dir / "work/arg.bin";  // the last needs no newline
  }
  const ChildRun lines = RunCli({"--files-from", "../lines"}, dir / "work");
  EXPECT_EQ(lines.status, 2);
  EXPECT_EQ(lines.out, Lines({OkLine(dir / "work/tree/a.bin"), OkLine(dir / "work/arg.bin")}));
  EXPECT_EQ(lines.err, "veltrane-scan: 'arg.bin'$'\\000''x': No such file or directory\n");
  // An empty NUL-ended entry still names nothing.
  {
    std::ofstream list(dir / "nuls", std::ios::binary);
    list << "tree/a.bin" << '\0' << '\0';
  }
  const ChildRun nul = RunCli({"--files0-from", "../nuls"}, dir / "work");
  EXPECT_EQ(nul.status, 2);
  EXPECT_EQ(nul.out, Lines({OkLine(dir / "work/tree/a.bin")}));
  EXPECT_EQ(nul.err, "veltrane-scan: '': No such file or directory\n");
}

// UTF-16 text of `utf8`, with its byte-order mark, as PowerShell 5 writes it.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

TEST_F(Scriptable, ListsAsWindowsProgramsWriteThem) {
  using namespace std::string_literals;
  // A name past ASCII, one past the Basic Multilingual Plane, and a plain one.
  const std::string cyrillic = "\xd0\xb8\xd0\xbc\xd1\x8f.bin", emoji = "\xf0\x9f\x98\x80.bin";
  for (const std::string& name : {cyrillic, emoji, std::string("a.bin")})
    WriteFile(dir / name, CleanBytes(10));
  const std::vector<std::string> found = {OkLine(dir / cyrillic), OkLine(dir / emoji),
                                          OkLine(dir / "a.bin")};
  const std::u16string names = u"\u0438\u043c\u044f.bin\n\U0001F600.bin\na.bin\n";
  const struct {
    const char* what;
    std::string list;
    const char* option;
  } cases[] = {
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + cyrillic + "\n" + emoji + "\na.bin\n\n", "--files-from"},
      {"UTF-16LE", Utf16(names, false), "--files-from"},
      {"UTF-16BE", Utf16(names, true), "--files-from"},
      {"UTF-16LE, NUL-ended", Utf16(u"\u0438\u043c\u044f.bin\0\U0001F600.bin\0a.bin"s, false),
       "--files0-from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "list", std::vector<uint8_t>(c.list.begin(), c.list.end()));
    const ChildRun run = RunCli({c.option, "list"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Lines(found));
    EXPECT_EQ(run.err, "");
  }
  // A lone surrogate keeps its place as its own three bytes, so the name it
  // stands for is said and not merged with its neighbours; an odd last byte
  // spoils only the last name.
  const std::string lone = Utf16(u"x\xD800y\na.bin\n", false) + "z";
  WriteFile(dir / "list", std::vector<uint8_t>(lone.begin(), lone.end()));
  const ChildRun run = RunCli({"--files-from", "list"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, Lines({OkLine(dir / "a.bin")}));
  EXPECT_EQ(run.err,
            "veltrane-scan: 'x\xED\xA0\x80y': No such file or directory\n"
            "veltrane-scan: '\xEF\xBF\xBD': No such file or directory\n");
  // A name that only starts like a mark is a name.
  WriteFile(dir / "\xEF\xBB.bin", CleanBytes(10));
  WriteFile(dir / "list", {0xEF, 0xBB, '.', 'b', 'i', 'n', '\n'});
  EXPECT_EQ(RunCli({"--files-from", "list"}, dir.path()).out, Lines({OkLine(dir / "\xEF\xBB.bin")}));
}

TEST(ListText, ReadsTheSameWhereverTheReadsCutIt) {
  using namespace std::string_literals;
  const struct {
    std::string raw, text;
  } cases[] = {
      {"\xEF\xBB\xBF" "a\n", "a\n"},
      {"\xEF\xBB", "\xEF\xBB"},  // too short for a mark: bytes
      {"\xEF\xBBx\n", "\xEF\xBBx\n"},
      {"", ""},
      {"plain\n\xFF\xFE", "plain\n\xFF\xFE"},  // a mark only counts at the start
      {Utf16(u"a\u00e9\n"s, false), "a\xC3\xA9\n"},
      {Utf16(u"\U0001F600\0"s, true), "\xF0\x9F\x98\x80"s + '\0'},
      {Utf16(u"x\xDC00\xD800"s, false), "x\xED\xB0\x80\xED\xA0\x80"},  // lone surrogates, one last
      {Utf16(u"ab"s, false) + "c", "ab\xEF\xBF\xBD"},                    // half a unit at the end
  };
  for (const auto& c : cases) {
    // Whole, cut in two at every place, and a byte at a time.
    for (size_t cut = 0; cut <= c.raw.size(); ++cut) {
      ListText list;
      std::string text;
      list.Decode(std::string_view(c.raw).substr(0, cut), text);
      list.Decode(std::string_view(c.raw).substr(cut), text);
      list.Finish(text);
      EXPECT_EQ(text, c.text) << "cut at " << cut;
    }
    ListText list;
    std::string text;
    for (const char byte : c.raw) list.Decode(std::string_view(&byte, 1), text);
    list.Finish(text);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(Scriptable, FilesNamedOneByOneGiveTheSameOutputAtAnyJobs) {
  // The first file is large, with its finds far in: scanned by several
  // workers, its lines must still come before those of the small files
  // named after it, which other workers finish long before.
  std::vector<uint8_t> big = CleanBytes(size_t{20} << 20);
  for (const size_t at : {size_t{5} << 20, (size_t{19} << 20) + 2052}) Plant(big, at, 4 + static_cast<int>(at % 2048));
  WriteFile(dir / "big.bin", big);
  std::vector<std::string> names{"big.bin"};
  for (int i = 0; i < 40; ++i) {
    names.push_back("f" + std::to_string(i) + ".bin");
    WriteFile(dir / names.back(), i % 3 == 0 ? TwoFinds() : i % 7 == 0 ? ManyFinds(120) : CleanBytes(3000 + i));
  }
  fs::create_directory(dir / "sub");
  WriteFile(dir / "sub/c.bin", TwoFinds());
  // A missing name and a folder among them keep their places.
  names.insert(names.begin() + 10, "missing.bin");
  names.insert(names.begin() + 20, "sub");
  std::string list;
  for (const std::string& n : names) list += n + '\n';
  WriteFile(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
  for (const bool json : {false, true}) {
    for (const bool fromList : {false, true}) {
      SCOPED_TRACE(std::string(json ? "json" : "text") + (fromList ? " list" : " arguments"));
      std::vector<std::string> args = fromList ? std::vector<std::string>{"--files-from", "list"} : names;
      if (json) args.insert(args.begin(), "--json");
      args.insert(args.begin(), {"--jobs", "1"});
      const ChildRun one = RunCli(args, dir.path());
      EXPECT_EQ(one.status, 2);
      ASSERT_NE(one.out.find("big.bin"), std::string::npos);
      for (const char* jobs : {"2", "4"}) {
        args[1] = jobs;
        const ChildRun many = RunCli(args, dir.path());
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(Untimed(many.out), Untimed(one.out)) << jobs << " jobs";
        EXPECT_EQ(many.err, one.err);
      }
    }
  }
}

// Many names from one folder are told apart from one listing of it: each must
// still give the lines it gives named alone, whatever it is, and a name that
// comes after a wait must be what it is then, not what the listing said.
TEST_F(Scriptable, ManyNamesFromOneFolderGiveTheLinesEachGivesAlone) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("f" + std::to_string(i) + ".bin");
    WriteFile(dir / names.back(), i % 9 == 4 ? TwoFinds() : CleanBytes(100 + static_cast<size_t>(i)));
  }
  fs::create_directory(dir / "sub");
  WriteFile(dir / "sub/c.bin", TwoFinds());
  fs::create_directory_symlink(dir / "sub", dir / "tosub");
  fs::create_symlink(dir / "f4.bin", dir / "tofile");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  for (const char* other : {"sub", "tosub", "tofile", "dangling", "missing.bin", "f*.bin", "."})
    names.insert(names.begin() + 33, other);
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string(jobs) + " jobs");
    std::string alone;
    for (const std::string& name : names) alone += RunCli({"--jobs", jobs, name}, dir.path()).out;
    std::vector<std::string> args{"--jobs", jobs};
    args.insert(args.end(), names.begin(), names.end());
    EXPECT_EQ(Untimed(RunCli(args, dir.path()).out), Untimed(alone));
  }

  // From a pipe, a name may come long after the folder was listed: by then the
  // file may be a folder, and a new file may be there.
  PipedScanner scanner({"--files-from", "-"}, dir.path());
  std::string first;
  for (int i = 0; i < 36; ++i) first += "f" + std::to_string(i) + ".bin\n";
  scanner.Write(first);
  ASSERT_TRUE(scanner.WaitForOutput(dir / "f35.bin")) << scanner.out;
  fs::remove(dir / "f36.bin");
  fs::create_directory(dir / "f36.bin");
  WriteFile(dir / "f36.bin/d.bin", TwoFinds());
  WriteFile(dir / "late.bin", TwoFinds());
  scanner.Write("f36.bin\nlate.bin\n");
  EXPECT_EQ(scanner.Finish(), 1);
  const std::string later = RunCli({"f36.bin", "late.bin"}, dir.path()).out;
  ASSERT_NE(later.find("d.bin"), std::string::npos) << later;
  EXPECT_EQ(scanner.out.substr(scanner.out.size() - std::min(later.size(), scanner.out.size())), later);
}

TEST_F(Scriptable, AListIsScannedAsItArrives) {
  // Each path is scanned before the next is read: the writer of the list sees the
  // first result while it still holds back the rest.
  WriteFile(dir / "a.bin", CleanBytes(10));
  WriteFile(dir / "b.bin", TwoFinds());
  for (const char* format : {"--json", "--print0"}) {
    SCOPED_TRACE(format);
    PipedScanner scanner({format, "--files-from", "-"}, dir.path());
    scanner.Write("a.bin\n");
    ASSERT_TRUE(scanner.WaitForOutput(dir / "a.bin")) << scanner.out;
    scanner.Write("b.bin\n");
    EXPECT_TRUE(scanner.WaitForOutput(dir / "b.bin")) << scanner.out;
    EXPECT_EQ(scanner.Finish(), 1);
  }
}

TEST_F(Scriptable, ALongListLosesNoPathWhereItsReadsMeet) {
  // Some hundreds of kilobytes of names of many lengths: paths of every length
  // are cut by the end of a read somewhere, and each must come out whole.
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) {
    names.push_back("f" + std::to_string(i) + "-" +
                    std::string(static_cast<size_t>(i * 37 % 240), 'x') + ".bin");
    WriteFile(dir / names.back(), CleanBytes(16));
  }
  for (const char separator : {'\n', '\0'}) {
    std::string list;
    std::vector<std::string> expected;
    for (int k = 0; k < 3000; ++k) {
      const std::string& name = names[static_cast<size_t>(k * 7 % 50)];
      list += name + separator;
      expected.push_back(OkLine(dir / name));
    }
    ASSERT_GT(list.size(), size_t{300} << 10);
    WriteFile(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
    const ChildRun run =
        RunCli({separator == '\0' ? "--files0-from" : "--files-from", "list"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Lines(expected));
  }
}

TEST_F(Scriptable, AListThatCannotBeReadIsAnErrorBeforeAnyScan) {
  WriteFile(dir / "a.bin", CleanBytes(10));
  fs::create_directory(dir / "folder");
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--files-from", "nowhere"},
       "veltrane-scan: cannot read the list 'nowhere': No such file or directory\n"},
      {{"--files0-from", "folder"},
       "veltrane-scan: cannot read the list 'folder': Is a directory\n"},
      {{"--files-from", ""}, "veltrane-scan: cannot read the list '': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    for (const bool json : {false, true}) {
      std::vector<std::string> args = c.args;
      args.push_back("a.bin");
      if (json) args.push_back("--json");
      const ChildRun run = RunCli(args, dir.path());
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.said);
    }
  }
}

TEST_F(Scriptable, PrintZeroEndsEachLineInNul) {
  WriteFile(dir / "new\nline.bin", TwoFinds());
  WriteFile(dir / "ok.bin", CleanBytes(10));
  const ChildRun run = RunCli({"--print0", "."}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            Lines({SignatureLine(100, dir / "new\nline.bin", Mode2XA),
                   SignatureLine(2052, dir / "new\nline.bin", Mode1), OkLine(dir / "ok.bin")},
                  '\0'));
}

// An archive split between processes by GNU parallel, as the README shows it: the
// shards find together what one run finds, and their summaries add up to its own.
TEST_F(Scriptable, ShardsOfAnArchiveFindWhatOneRunFinds) {
  fs::create_directories(dir / "archive/x/y");
  fs::create_directories(dir / "archive/odd \n\xff");
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) {
    const std::string folder = i % 3 == 0   ? "archive/"
                               : i % 3 == 1 ? "archive/x/y/"
                                            : "archive/odd \n\xff/";
    names.push_back(folder + "f" + std::to_string(i) + (i % 4 == 0 ? "\nnl" : "") + ".bin");
    WriteFile(dir / names.back(),
              i % 5 == 0 ? TwoFinds() : CleanBytes(static_cast<size_t>(100 * i)));
  }
  fs::create_symlink("nowhere", dir / "archive/dangling.bin");

  const ChildRun single = RunCli({"--json", "archive"}, dir.path());
  ASSERT_EQ(single.status, 2) << single.err;
  // Four paths a shard, two shards at a time. Prints the sum of the shards'
  // summaries as the README adds them up, then the number of shards.
  const std::string script = R"(
    set -o pipefail
    scan=$1
    find archive -type f -print0 -o -type l -print0 |
      parallel --will-cite --pipe --recend '\0' -N 4 --jobs 2 "$scan" --json --files0-from - \
      > shards.jsonl
    status=$?
    jq -c 'select(.type != "summary")' shards.jsonl > findings.jsonl &&
    jq -c -n 'reduce (inputs | select(.type == "summary")) as $s
                ({files: 0, signatures: 0, unreadable: 0, missing: 0, not_checked: 0, bytes: 0};
                 with_entries(.value += $s[.key]))' shards.jsonl &&
    jq -c 'select(.type == "summary")' shards.jsonl | wc -l
    exit $status
  )";
  const ChildRun shards = RunScannerChild("/bin/bash", {"-c", script, "bash", VELTRANE_SCAN},
                                          dir.path(), {}, std::chrono::seconds(120));
  ASSERT_NE(shards.status, 127) << "GNU parallel and jq are needed: " << shards.err;
  EXPECT_NE(shards.status, 0);  // parallel counts the shards that failed: the dangling link's
  EXPECT_LE(shards.status, 7);

  // The same findings, as sets: the shards' order is the order they finished in.
  const JsonOutput one = ReadJsonOutput(single.out);
  std::ifstream file(dir / "findings.jsonl", std::ios::binary);
  const JsonOutput split = ReadJsonOutput(std::string(std::istreambuf_iterator<char>(file), {}));
  EXPECT_TRUE(one.badLines.empty());
  EXPECT_TRUE(split.badLines.empty());
  std::vector<std::string> expected = one.lines, got = split.lines;
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(expected.size(), 24u + 5u + 1u);  // 19 clean files, 5 with two finds each, 1 unreadable

  const std::vector<Json> sum = JsonLines(shards.out);
  ASSERT_EQ(sum.size(), 2u) << shards.out << shards.err;
  for (const char* field : {"files", "signatures", "unreadable", "missing", "not_checked", "bytes"})
    EXPECT_EQ(Field(sum[0], field), Field(one.summary, field)) << field;
  EXPECT_EQ(sum[1].number, 7) << "25 paths, 4 a shard";
}

}  // namespace
