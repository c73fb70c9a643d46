// Trees that change under the walker, or were built to trip it: every file still
// gets its line, nothing hangs, nothing outside the tree is read.
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "HostileSupport.h"
#include "ScanJson.h"
#include "TestSupport.h"
#include "job/ScanFolder.h"
#include "job/ScanJob.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

enum class Says { Ok, Unreadable, Folder };

// The lines a scan of `dir` should give, from (what, path below dir) pairs.
std::vector<std::string> Expected(const ScratchDir& dir,
                                  const std::vector<std::pair<Says, std::string>>& items) {
  std::vector<std::string> lines;
  for (const auto& [says, rel] : items) {
    const std::string path = dir / rel;
    lines.push_back(says == Says::Ok           ? OkLine(path)
                    : says == Says::Unreadable ? UnreadableFileLine(path)
                                               : UnreadableFolderLine(path));
  }
  return lines;
}

// The window's scan of every entry of `dir`, on the test's thread; it must give
// back every handle it took, however its files and folders failed.
std::vector<std::string> ScanAll(const ScratchDir& dir, HookView& view) {
  CwdScope keep;
  const int handles = OpenHandles();
  RunScan(dir / "*", ScanSettings{4, Mode1 | Mode2XA}, view, nullptr, nullptr);
  EXPECT_EQ(OpenHandles(), handles) << "the scan kept handles open";
  return view.Lines();
}

TEST(HostileTree, FileGoneOrSwappedBetweenListingAndOpen) {
  struct Case {
    const char* what;
    // Arms the hooks that change the tree once the listing has been taken.
    std::function<void(const ScratchDir&, HookView&, HookedFiles&)> arm;
    std::vector<std::pair<Says, std::string>> lines;
  };
  const Case cases[] = {
      {"the next file removed while one is shown",
       [](const ScratchDir& d, HookView& v, HookedFiles&) {
         v.onFile = [&d](const std::string& p) {
           if (p == d / "a.bin") fs::remove(d / "b.bin");
         };
       },
       {{Says::Ok, "a.bin"}, {Says::Unreadable, "b.bin"}, {Says::Ok, "c.bin"}, {Says::Ok, "sub/d.bin"}}},
      {"the file removed just before its own open",
       [](const ScratchDir& d, HookView&, HookedFiles& f) {
         f.beforeOpen = [&d](const std::string& p) {
           if (p == d / "c.bin") fs::remove(p);
         };
       },
       {{Says::Ok, "a.bin"}, {Says::Ok, "b.bin"}, {Says::Unreadable, "c.bin"}, {Says::Ok, "sub/d.bin"}}},
      {"a file swapped for a folder",
       [](const ScratchDir& d, HookView& v, HookedFiles&) {
         v.onFile = [&d](const std::string& p) {
           if (p != d / "a.bin") return;
           fs::remove(d / "b.bin");
           fs::create_directory(d / "b.bin");
         };
       },
       {{Says::Ok, "a.bin"}, {Says::Unreadable, "b.bin"}, {Says::Ok, "c.bin"}, {Says::Ok, "sub/d.bin"}}},
      {"a file swapped for a link to an endless device",
       [](const ScratchDir& d, HookView& v, HookedFiles&) {
         v.onFile = [&d](const std::string& p) {
           if (p != d / "a.bin") return;
           fs::remove(d / "b.bin");
           fs::create_symlink("/dev/zero", d / "b.bin");
         };
       },
       {{Says::Ok, "a.bin"}, {Says::Unreadable, "b.bin"}, {Says::Ok, "c.bin"}, {Says::Ok, "sub/d.bin"}}},
      {"a file swapped for a link to the root",
       [](const ScratchDir& d, HookView& v, HookedFiles&) {
         v.onFile = [&d](const std::string& p) {
           if (p != d / "a.bin") return;
           fs::remove(d / "b.bin");
           fs::create_directory_symlink("/", d / "b.bin");
         };
       },
       {{Says::Ok, "a.bin"}, {Says::Unreadable, "b.bin"}, {Says::Ok, "c.bin"}, {Says::Ok, "sub/d.bin"}}},
      {"a folder swapped for a link to the root before it is entered",
       [](const ScratchDir& d, HookView& v, HookedFiles&) {
         v.onFile = [&d](const std::string& p) {
           if (p != d / "c.bin") return;
           fs::rename(d / "sub", d / ".sub-moved");
           fs::create_directory_symlink("/", d / "sub");
         };
       },
       {{Says::Ok, "a.bin"}, {Says::Ok, "b.bin"}, {Says::Ok, "c.bin"}, {Says::Folder, "sub"}}},
      {"a folder removed before it is entered",
       [](const ScratchDir& d, HookView& v, HookedFiles&) {
         v.onFile = [&d](const std::string& p) {
           if (p == d / "c.bin") fs::remove_all(d / "sub");
         };
       },
       {{Says::Ok, "a.bin"}, {Says::Ok, "b.bin"}, {Says::Ok, "c.bin"}, {Says::Folder, "sub"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) Touch(dir / name);
    fs::create_directory(dir / "sub");
    Touch(dir / "sub/d.bin");
    HookView view;
    HookedFiles files;
    c.arm(dir, view, files);
    EXPECT_EQ(ScanAll(dir, view), Expected(dir, c.lines));
  }
}

TEST(HostileTree, FolderRemovedOrRenamedWhileTheWalkIsInsideOrBelowIt) {
  // Files are opened through the folders the walk holds, so a folder moved or
  // swapped for a link meanwhile is still read as it was listed, under the names
  // it had then; only what is really gone is reported.
  struct Case {
    const char* what;
    const char* trigger;  // the file whose showing sets off the change
    std::function<void(const ScratchDir&)> change;
    std::vector<std::pair<Says, std::string>> lines;
  };
  const auto U = Says::Unreadable;
  const auto O = Says::Ok;
  const Case cases[] = {
      {"renamed while inside it", "m/f1.bin",
       [](const ScratchDir& d) { fs::rename(d / "m", d / "m-moved"); },
       {{O, "m/f1.bin"}, {O, "m/f2.bin"}, {O, "m/n/g.bin"}, {O, "m/n/o/h.bin"}, {O, "p/q.bin"}, {O, "r.bin"}}},
      {"removed while inside it", "m/f1.bin",
       [](const ScratchDir& d) { fs::remove_all(d / "m"); },
       {{U, "m/f1.bin"}, {U, "m/f2.bin"}, {Says::Folder, "m/n"}, {O, "p/q.bin"}, {O, "r.bin"}}},
      {"renamed while below it", "m/n/g.bin",
       [](const ScratchDir& d) { fs::rename(d / "m", d / "m-moved"); },
       {{O, "m/f1.bin"}, {O, "m/f2.bin"}, {O, "m/n/g.bin"}, {O, "m/n/o/h.bin"}, {O, "p/q.bin"}, {O, "r.bin"}}},
      {"removed while below it", "m/n/g.bin",
       [](const ScratchDir& d) { fs::remove_all(d / "m"); },
       {{O, "m/f1.bin"}, {O, "m/f2.bin"}, {U, "m/n/g.bin"}, {Says::Folder, "m/n/o"}, {O, "p/q.bin"}, {O, "r.bin"}}},
      {"moved ahead of the walk, into a folder not yet walked", "m/f1.bin",
       [](const ScratchDir& d) { fs::rename(d / "m", d / "p/m"); },
       {{O, "m/f1.bin"}, {O, "m/f2.bin"}, {O, "m/n/g.bin"}, {O, "m/n/o/h.bin"},
        {O, "p/m/f1.bin"}, {O, "p/m/f2.bin"}, {O, "p/m/n/g.bin"}, {O, "p/m/n/o/h.bin"},
        {O, "p/q.bin"}, {O, "r.bin"}}},
      {"swapped for a link to the root while inside it", "m/f1.bin",
       [](const ScratchDir& d) {
         fs::rename(d / "m", d / "m-moved");
         fs::create_directory_symlink("/", d / "m");
       },
       {{O, "m/f1.bin"}, {O, "m/f2.bin"}, {O, "m/n/g.bin"}, {O, "m/n/o/h.bin"}, {O, "p/q.bin"}, {O, "r.bin"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fs::create_directories(dir / "m/n/o");
    fs::create_directories(dir / "p");
    for (const char* name : {"m/f1.bin", "m/f2.bin", "m/n/g.bin", "m/n/o/h.bin", "p/q.bin", "r.bin"})
      Touch(dir / name);
    HookView view;
    bool changed = false;
    view.onFile = [&](const std::string& p) {
      if (changed || p != dir / c.trigger) return;
      changed = true;
      c.change(dir);
    };
    EXPECT_EQ(ScanAll(dir, view), Expected(dir, c.lines));
    EXPECT_TRUE(changed);
  }
}

// A chain of `levels` folders below `top`, each holding f.bin; built and named
// one level at a time, since its full paths are longer than any call may take.
// Returns the full path of each level's folder.
std::vector<std::string> DeepTree(const std::string& top, int levels) {
  std::vector<std::string> folders;
  std::string path = top;
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "level-%03d-padding-padding", i);
    if (::mkdirat(fd, name, 0755) != 0) break;
    const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    path += "/";
    path += name;
    folders.push_back(path);
    const int file = ::openat(fd, "f.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file >= 0) ::close(file);
  }
  if (fd >= 0) ::close(fd);
  return folders;
}

// Every file of the deep tree must be accounted for: listed with its full path,
// or below a folder that is reported. Returns a description of what went missing.
std::string MissingFromDeepTree(const std::vector<std::string>& folders,
                                const std::vector<std::string>& lines) {
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  bool covered = false;
  for (const std::string& folder : folders) {
    covered = covered || has(UnreadableFolderLine(folder));
    const std::string file = folder + "/f.bin";
    if (!covered && !has(OkLine(file)) && !has(UnreadableFileLine(file)))
      return "no line for the file at depth " + std::to_string(&folder - folders.data());
  }
  return "";
}

TEST(HostileTree, ThreeHundredLevelsWithPathsPastTheSystemLimit) {
  // Files are opened through the handle of their folder, so no path is too long.
  ScratchDir dir;
  Touch(dir / "f.bin");
  const std::vector<std::string> folders = DeepTree(dir.path(), 300);
  ASSERT_EQ(folders.size(), 300u);
  ASSERT_GT(folders.back().size(), 4096u);
  HookView view;
  const std::vector<std::string> lines = ScanAll(dir, view);
  EXPECT_EQ(MissingFromDeepTree(folders, lines), "");
  ASSERT_EQ(lines.size(), folders.size() + 1);
  EXPECT_EQ(lines.front(), OkLine(dir / "f.bin"));
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], OkLine(folders[i - 1] + "/f.bin"));
}

TEST(HostileTree, DeepTreeWithFewHandlesGetsEveryLine) {
  // The walk holds a handle for only the last few levels and finds its way back
  // up through "..", checked, so a low handle limit does not cut a deep tree.
  ScratchDir dir;
  const std::vector<std::string> folders = DeepTree(dir.path(), 300);
  ASSERT_EQ(folders.size(), 300u);
  // A file of the top folder listed after the whole deep chain: the walk must
  // find its way back to the top to scan it.
  Touch(dir / "z.bin");
  const ChildRun run = RunScannerChild(VELTRANE_SCAN, {dir.path()}, dir.path(), [] {
    const rlimit few{32, 32};
    return ::setrlimit(RLIMIT_NOFILE, &few) == 0;
  });
  EXPECT_EQ(run.status, 0) << run.err;
  std::string expected;
  for (const std::string& folder : folders) expected += OkLine(folder + "/f.bin") + "\n";
  expected += OkLine(dir / "z.bin") + "\n";
  EXPECT_EQ(run.out, expected);
}

// Folders of small files, a few of them with a find.
void FoldersOfFiles(const ScratchDir& dir, int folders, int files) {
  for (int d = 0; d < folders; ++d) {
    const std::string folder = dir / ("d" + std::to_string(d));
    fs::create_directory(folder);
    for (int f = 0; f < files; ++f) {
      std::vector<uint8_t> bytes = CleanBytes(100);
      if ((d * files + f) % 97 == 0) {
        bytes = CleanBytes(4096);
        Plant(bytes, 2052, 8);
      }
      WriteFile(folder + "/f" + std::to_string(f) + ".bin", bytes);
    }
  }
}

TEST(HostileTree, ALowHandleLimitWithManyJobsGivesTheLinesOfOneJob) {
  // Out of handles is never an unreadable file: the pool is sized to the limit,
  // and says so.
  ScratchDir dir;
  FoldersOfFiles(dir, 40, 80);
  const auto fewHandles = [] {
    const rlimit few{32, 32};
    return ::setrlimit(RLIMIT_NOFILE, &few) == 0;
  };
  const ChildRun one = RunScannerChild(VELTRANE_SCAN, {"--jobs", "1", "."}, dir.path(), fewHandles);
  ASSERT_EQ(one.status, 1) << one.err;
  EXPECT_EQ(one.err, "");
  for (const char* jobs : {"8", "32", "64"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const ChildRun run = RunScannerChild(VELTRANE_SCAN, {"--jobs", jobs, "."}, dir.path(), fewHandles);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, one.out);
    EXPECT_NE(run.err.find(std::string("instead of ") + jobs + ":"), std::string::npos) << run.err;
  }
}

TEST(HostileTree, OutOfHandlesForAWhileIsAWaitNotAnUnreadableFile) {
  // Another thread or program may hold every handle there is for a moment;
  // the files opened meanwhile must still be read.
  ScratchDir dir;
  FoldersOfFiles(dir, 3, 20);
  std::vector<std::string> expected;
  {
    RecordingView view;
    RunScan(dir / "*", ScanSettings{4, Mode1 | Mode2XA}, view, nullptr, nullptr);
    expected = view.Lines();
  }
  ASSERT_EQ(expected.size(), 60u);
  // Each way is taken once while handles are still to be had: the undefined
  // behaviour sanitizer checks an object's type the first time it meets it, and
  // that check needs a handle of its own.
  for (int jobs : {1, 4}) {
    RecordingView view;
    RunScan(dir / "*", ScanSettings{4, Mode1 | Mode2XA}, view, nullptr, nullptr, jobs);
    ASSERT_EQ(view.Lines(), expected);
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Few enough that they can all be taken quickly, enough for a pool.
  const rlimit low{static_cast<rlim_t>(OpenHandles() + 64), saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    std::vector<int> taken;
    std::atomic<bool> once{false}, allTaken{false}, scanned{false};
    // Started while handles are still to be had: a thread's start, and the
    // sanitizers' own checks, may need one.
    std::thread giveBack([&] {
      while (!allTaken.load() && !scanned.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!allTaken.load()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (int fd : taken) ::close(fd);
    });
    RecordingView view;
    {
      HookedFiles files;
      files.beforeOpen = [&](const std::string&) {
        if (once.exchange(true)) return;
        for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);
        allTaken = true;
      };
      RunScan(dir / "*", ScanSettings{4, Mode1 | Mode2XA}, view, nullptr, nullptr, jobs);
    }
    scanned = true;
    giveBack.join();
    EXPECT_TRUE(once.load());
    EXPECT_FALSE(taken.empty());
    EXPECT_EQ(view.Lines(), expected);
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(HostileTree, HundredThousandFilesInOneFolderEachGetTheirLine) {
  ScratchDir dir;
  constexpr int count = 100000;
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> files = EmptyFiles(dir.path(), count);
  ASSERT_EQ(files.size(), size_t{count});
  const auto made = std::chrono::steady_clock::now();
  RecordingView view;
  {
    CwdScope keep;
    RunScan(dir / "*", ScanSettings{1, Mode1 | Mode2XA}, view, nullptr, nullptr);
  }
  const auto done = std::chrono::steady_clock::now();
  const std::vector<std::string> lines = view.Lines();
  ASSERT_EQ(lines.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i)
    if (lines[i] != OkLine(files[i])) FAIL() << "line " << i << ": " << lines[i];
  using ms = std::chrono::milliseconds;
  std::printf("made in %lld ms, scanned in %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<ms>(made - start).count()),
              static_cast<long long>(std::chrono::duration_cast<ms>(done - made).count()));
}

// Names users do meet: blanks, printf directives, quotes, control bytes, bytes
// that are not UTF-8, and the mask's own wildcards.
const char* const OddNames[] = {
    "two  blanks.bin",  " leading blank.bin", "trailing blank.bin ", "100%.bin",
    "%s%d%n%x.bin",     "quote\"d.bin",       "it's.bin",            "new\nline.bin",
    "\xff\xfe\xfd.bin", "cut\xc3.bin",        "caf\xc3\xa9.bin",     "tab\there.bin",
    "back\\slash.bin",  "star*and?.bin",      "\x1b[31mred.bin",     "-dash.bin",
    "colon:name.bin",   "[brackets].bin",     "\r.bin",
};

TEST(HostileTree, OddNamesKeepTheirExactBytes) {
  ScratchDir dir;
  const std::string folder = "odd \n%s \xff dir";
  fs::create_directory(dir / folder);
  std::vector<std::string> paths;
  for (const char* name : OddNames) paths.push_back(name);
  paths.push_back(folder + "/" + OddNames[0]);
  std::vector<std::string> expected;
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end());  // the walk's own order: by bytes
  for (size_t i = 0; i < sorted.size(); ++i) {
    std::vector<uint8_t> bytes = CleanBytes(4096);
    if (i % 2 == 1) Plant(bytes, 2052, 8);  // every other one has a find, and so a warning line
    WriteFile(dir / sorted[i], bytes);
    expected.push_back(i % 2 == 1 ? SignatureLine(2052, dir / sorted[i], Mode1) : OkLine(dir / sorted[i]));
  }
  HookView view;
  EXPECT_EQ(ScanAll(dir, view), expected);

  // The command-line scanner prints the same bytes, and takes such names as arguments.
  const ChildRun tree = RunScannerChild(VELTRANE_SCAN, {dir.path()}, dir.path());
  EXPECT_EQ(tree.status, 1) << tree.err;
  EXPECT_EQ(tree.out, Joined(expected));
  std::vector<std::string> args, named;
  for (size_t i = 0; i < sorted.size(); ++i) {
    args.push_back(sorted[i]);  // a name that exists is that file alone, wildcards and all
    named.push_back(expected[i]);
  }
  std::reverse(args.begin(), args.end());  // the arguments' order, not the walk's
  std::reverse(named.begin(), named.end());
  args.insert(args.begin(), "--");
  const ChildRun one = RunScannerChild(VELTRANE_SCAN, args, dir.path());
  EXPECT_EQ(one.status, 1) << one.err;
  EXPECT_EQ(one.out, Joined(named));
}

// Lines ended in NUL, as --print0 writes them.
std::vector<std::string> NulLines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\0', at);
    if (end == std::string::npos) {
      lines.push_back(out.substr(at) + "<no NUL at the end>");
      break;
    }
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(HostileTree, OddNamesInJsonAreTheTextLinesWithTheirExactBytes) {
  // The JSON output holds the text's results in the text's order, and each name,
  // decoded from its text or its base64, has the same bytes. So it is with the
  // names read from a NUL-ended list.
  ScratchDir dir;
  const std::string tree = dir / "tree";
  const std::string folder = "odd \n%s \xff dir";
  fs::create_directories(tree + "/" + folder);
  std::vector<std::string> names(std::begin(OddNames), std::end(OddNames));
  names.push_back(folder + "/" + OddNames[7]);
  size_t finds = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    std::vector<uint8_t> bytes = CleanBytes(4096);
    if (i % 3 != 0) Plant(bytes, 2052, 8);        // a Mode 1 find
    if (i % 3 == 2) Plant(bytes, 100, 12 + 100);  // and a Mode 2 XA one
    finds += i % 3;
    WriteFile(tree + "/" + names[i], bytes);
  }
  const size_t files = names.size();
  const size_t clean = (files + 2) / 3;
  names.push_back("dangling \"\n\xfe.bin");
  fs::create_symlink("nowhere", tree + "/" + names.back());
  std::string list;  // the names in another order, the folder whole, and one that is nowhere
  for (auto name = names.rbegin(); name != names.rend(); ++name)
    if (name->rfind(folder, 0) != 0) list += "tree/" + *name + '\0';
  list += "tree/" + folder + '\0' + "tree/gone\n\xff" + '\0';
  WriteFile(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{tree}, std::vector<std::string>{"--files0-from", "list"}}) {
    SCOPED_TRACE(args.back());
    std::vector<std::string> textArgs = args, jsonArgs = args;
    textArgs.push_back("--print0");
    jsonArgs.push_back("--json");
    const ChildRun text = RunScannerChild(VELTRANE_SCAN, textArgs, dir.path());
    const ChildRun json = RunScannerChild(VELTRANE_SCAN, jsonArgs, dir.path());
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(json.status, 2);
    const std::vector<std::string> lines = NulLines(text.out);
    EXPECT_EQ(lines.size(), clean + finds + 1) << "a line per clean file, find and unreadable file";
    const JsonOutput read = ReadJsonOutput(json.out);
    EXPECT_TRUE(read.badLines.empty()) << json.out;
    EXPECT_EQ(read.lines, lines);
    EXPECT_EQ(Field(read.summary, "files"), static_cast<int64_t>(files));
    EXPECT_EQ(Field(read.summary, "signatures"), static_cast<int64_t>(finds));
    EXPECT_EQ(Field(read.summary, "unreadable"), 1);
    const bool listed = args.back() == "list";
    EXPECT_EQ(Field(read.summary, "missing"), listed ? 1 : 0);
    if (listed) {
      // The name that is nowhere, with its bytes, where the list has it.
      ASSERT_GE(read.objects.size(), 2u);
      const Json& missing = read.objects[read.objects.size() - 2];
      EXPECT_EQ(TypeOf(missing), "missing");
      EXPECT_EQ(NameBytes(*missing.Find("path")), std::string("tree/gone\n\xff"));
    }
  }
}

TEST(HostileTree, LinesThatCannotBeWrittenDoNotPassForACleanScan) {
  ScratchDir dir;
  Touch(dir / "a.bin");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"a.bin"},
                                               std::vector<std::string>{"--json", "a.bin"},
                                               std::vector<std::string>{"--print0", "a.bin"}}) {
    const ChildRun run = RunScannerChild(VELTRANE_SCAN, args, dir.path(), [] {
      const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);  // every write: no space
      return full >= 0 && ::dup2(full, STDOUT_FILENO) == STDOUT_FILENO;
    });
    EXPECT_EQ(run.status, 2) << args.front();
    EXPECT_EQ(run.err, "veltrane-scan: write error on standard output: No space left on device\n")
        << args.front();
  }
}

// Waits, reading nothing, until the child's output pipe is all but full: its
// next lines must wait for a reader. False if that never happens.
bool WaitUntilOutputIsFull(int out) {
  const int capacity = ::fcntl(out, F_GETPIPE_SZ);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int unread = 0;
    if (::ioctl(out, FIONREAD, &unread) == 0 && unread > capacity - 8192) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Whether the child has ended within `limit`, leaving it to be waited for.
bool EndsWithin(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(HostileTree, AStopWhileTheReaderDoesNotReadEndsWithWholeLines) {
  // A paused pager or a slow ssh: standard output is a full pipe when the stop
  // comes. The scan must end whether or not the reader reads again, with the
  // stop's own status and message, and what it wrote must be whole lines that
  // the full run begins with.
  ScratchDir dir;
  ASSERT_EQ(EmptyFiles(dir.path(), 5000).size(), 5000u);
  const ChildRun full = RunScannerChild(VELTRANE_SCAN, {"--jobs", "1", "."}, dir.path());
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_GT(full.out.size(), size_t{3} << 16);  // several pipes full
  struct Case {
    int signal;
    const char* jobs;
    bool readerReadsAgain;  // at once after the stop, or only after the scan ended
  };
  for (const Case c : {Case{SIGINT, "1", false}, Case{SIGTERM, "1", false}, Case{SIGINT, "8", false},
                       Case{SIGTERM, "8", false}, Case{SIGINT, "1", true}, Case{SIGTERM, "1", true},
                       Case{SIGINT, "8", true}, Case{SIGTERM, "8", true}}) {
    SCOPED_TRACE(std::string("signal ") + std::to_string(c.signal) + ", --jobs " + c.jobs +
                 (c.readerReadsAgain ? ", reader reads again" : ", reader never reads"));
    const StartedChild child = StartScannerChild(VELTRANE_SCAN, {"--jobs", c.jobs, "."}, dir.path());
    const bool blocked = WaitUntilOutputIsFull(child.out);
    EXPECT_TRUE(blocked);
    ::kill(child.pid, c.signal);
    if (blocked && !c.readerReadsAgain) {
      EXPECT_TRUE(EndsWithin(child.pid, std::chrono::seconds(20)));
    }
    const ChildRun run = CollectScannerChild(child);
    EXPECT_EQ(run.status, 128 + c.signal) << run.err;
    EXPECT_EQ(run.err.rfind("Scan stopped", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // that line alone
    EXPECT_LT(run.out.size(), full.out.size());
    EXPECT_TRUE(run.out.empty() || run.out.back() == '\n');
    EXPECT_EQ(full.out.compare(0, run.out.size(), run.out), 0) << "not a prefix of the full run";
  }
}

TEST(HostileTree, LinkLoopsAndLinksOutOfTheTreeLeadNowhere) {
  ScratchDir dir;
  fs::create_directories(dir / "real/deeper");
  Touch(dir / "real/f.bin");
  fs::create_directory_symlink("..", dir / "real/up");
  fs::create_directory_symlink("../..", dir / "real/deeper/upup");
  fs::create_directory_symlink(dir.path(), dir / "real/back");
  fs::create_directory_symlink("/", dir / "rootlink");
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  fs::create_symlink("self", dir / "self");
  const std::vector<std::string> expected = Expected(
      dir, {{Says::Unreadable, "loop1"}, {Says::Unreadable, "loop2"}, {Says::Ok, "real/f.bin"},
            {Says::Unreadable, "self"}});
  // Through the scanner process, so that a loop would be caught by the time limit.
  const ChildRun run = RunScannerChild(VELTRANE_SCAN, {dir.path()}, dir.path(), {},
                                       std::chrono::seconds(30));
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, Joined(expected));
  HookView view;
  EXPECT_EQ(ScanAll(dir, view), expected);
}

TEST(HostileTree, FifosSocketsAndDevicesNeitherHangNorAreRead) {
  // A device is never opened: it has no size and no end (/dev/zero would be read
  // forever), and opening some devices acts on them. It is reported as not read.
  ScratchDir dir;
  Touch(dir / "clean.bin");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo-fed").c_str(), 0600), 0);
  // A writer that never stops: a scan that read the FIFO would never end.
  const int writer = ::open((dir / "fifo-fed").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::vector<char> filler(4096, '\x5a');
  while (::write(writer, filler.data(), filler.size()) > 0) {
  }
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sockPath = dir / "sock";
  ASSERT_LT(sockPath.size(), sizeof address.sun_path);
  sockPath.copy(address.sun_path, sockPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(sock, 1), 0);
  for (const char* device : {"null", "urandom", "zero"})
    fs::create_symlink(std::string("/dev/") + device, dir / device);

  const auto O = Says::Ok;
  const auto U = Says::Unreadable;
  const std::vector<std::string> expected = Expected(
      dir, {{O, "clean.bin"}, {O, "fifo"}, {O, "fifo-fed"}, {U, "null"}, {U, "sock"}, {U, "urandom"}, {U, "zero"}});
  const ChildRun run = RunScannerChild(VELTRANE_SCAN, {dir.path()}, dir.path(), {},
                                       std::chrono::seconds(30));
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, Joined(expected));
  // Named on its own, a device is not read either, and the line says why.
  const ChildRun zero = RunScannerChild(VELTRANE_SCAN, {"/dev/zero"}, dir.path(), {},
                                        std::chrono::seconds(30));
  EXPECT_EQ(zero.status, 2);
  EXPECT_EQ(zero.out, ResultLine(UnreadableFileResult("/dev/zero", "it is a character device, not a file")) + "\n");
  HookView view;
  EXPECT_EQ(ScanAll(dir, view), expected);
  ::close(sock);
  ::close(writer);
}

TEST(HostileTree, AWriterWaitingAtAFifoIsLeftAlone) {
  // Opening the FIFO to read it would let the writer in, and closing it again at
  // once would cost the writer its data, or its life by SIGPIPE.
  ScratchDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const char go = 1;
    if (::write(ready[1], &go, 1) != 1) ::_exit(3);
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
    if (fd < 0) ::_exit(2);
    ::_exit(::write(fd, "hello", 5) == 5 ? 0 : 1);
  }
  // Reaps the writer however the test ends; its exit status, or -1 if it had to be killed.
  struct Writer {
    pid_t pid;
    int status = -1;
    int Reap() {
      for (int i = 0; i < 1000 && status == -1; ++i) {
        int s = 0;
        if (::waitpid(pid, &s, WNOHANG) == pid) status = s;
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        status = -2;
      }
      return status;
    }
    ~Writer() {
      if (status == -1) Reap();
    }
  } writer{pid};
  ::close(ready[1]);
  char go = 0;
  ASSERT_EQ(::read(ready[0], &go, 1), 1);
  ::close(ready[0]);
  // Wait until the writer sleeps, most likely in its open.
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field, name, state;
    stat >> field >> name >> state;
    if (state == "S") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  HookView view;
  EXPECT_EQ(ScanAll(dir, view), Expected(dir, {{Says::Ok, "fifo"}}));

  // The writer is still waiting for its reader, and its data reaches it.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string got;
  pollfd fd{reader, POLLIN, 0};
  while (got.size() < 5 && ::poll(&fd, 1, 10000) > 0) {
    char buffer[16];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  ::close(reader);
  const int status = writer.Reap();
  EXPECT_EQ(got, "hello");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
}

TEST(HostileTree, UnreadableFilesAndFoldersAsAnOrdinaryUser) {
  // Root reads everything, so the scan runs as nobody.
  ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const struct {
    const char* name;
    mode_t mode;
  } folders[] = {{"closed", 0}, {"list-only", 0644}, {"pass-only", 0311}, {"open", 0755}};
  for (const auto& f : folders) {
    fs::create_directory(dir / f.name);
    Touch(dir / f.name + "/inner.bin");
    ::chmod((dir / f.name + "/inner.bin").c_str(), 0644);
  }
  const struct {
    const char* name;
    mode_t mode;
  } files[] = {{"readable.bin", 0644}, {"locked.bin", 0}, {"write-only.bin", 0200}};
  for (const auto& f : files) {
    Touch(dir / f.name);
    ASSERT_EQ(::chmod((dir / f.name).c_str(), f.mode), 0);
  }
  for (const auto& f : folders) ASSERT_EQ(::chmod((dir / f.name).c_str(), f.mode), 0);
  // Opened up again at the end, so that an ordinary user can remove them too.
  struct Reopen {
    const ScratchDir& dir;
    ~Reopen() {
      for (const char* name : {"closed", "list-only", "pass-only"}) ::chmod((dir / name).c_str(), 0755);
    }
  } reopen{dir};

  // The build tree may be closed to nobody; the copy sits beside the test's tree.
  const WorldRunnableCopy scanner(VELTRANE_SCAN);
  const ChildRun run = RunScannerChild(scanner.path(), {dir.path()}, dir.path(), BecomeNobody);
  if (run.status == 97) GTEST_SKIP() << "the temp folder is closed to other users: " << dir.path();
  ASSERT_NE(run.status, 96) << "could not become nobody";
  ASSERT_NE(run.status, 98) << "nobody could not run " << scanner.path();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, Joined(Expected(dir, {{Says::Folder, "closed"},
                                           {Says::Folder, "list-only"},
                                           {Says::Unreadable, "locked.bin"},
                                           {Says::Ok, "open/inner.bin"},
                                           {Says::Folder, "pass-only"},
                                           {Says::Ok, "readable.bin"},
                                           {Says::Unreadable, "write-only.bin"}})));
  // A folder the user names but may not enter gives its one line.
  const ChildRun named = RunScannerChild(scanner.path(), {dir / "closed"}, dir.path(), BecomeNobody);
  EXPECT_EQ(named.status, 2) << named.err;
  EXPECT_EQ(named.out, UnreadableFolderLine(dir / "closed") + "\n");
}

TEST(HostileTree, FolderClosedWhileTheWalkIsBelowIt) {
  // Files are opened through their folder's handle, which needs search permission
  // at the open; once that is taken away the walk must still account for the rest
  // of the tree. What was opened before the change is read as it was.
  ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  fs::create_directories(dir / "a/s");
  for (const char* name : {"a/s/z.bin", "a/x.bin", "a/y.bin", "b.bin"}) Touch(dir / name);
  if (::geteuid() == 0) {
    for (const char* name : {"a", "a/s", "a/s/z.bin", "a/x.bin", "a/y.bin", "b.bin"})
      ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
  }
  const std::vector<std::string> lines = LinesAsNobody([&dir] {
    HookView view;
    view.onFile = [&dir](const std::string& p) {
      if (p == dir / "a/s/z.bin") ::chmod((dir / "a").c_str(), 0);
    };
    RunScan(dir / "*", ScanSettings{1, Mode1 | Mode2XA}, view, nullptr, nullptr);
    return view.Lines();
  });
  ::chmod((dir / "a").c_str(), 0755);
  EXPECT_EQ(lines, Expected(dir, {{Says::Ok, "a/s/z.bin"},
                                  {Says::Unreadable, "a/x.bin"},
                                  {Says::Unreadable, "a/y.bin"},
                                  {Says::Ok, "b.bin"}}));
}

}  // namespace
