// Images mastered by xorriso: each naming rule, deep trees, names outside ASCII,
// hard links, and the same ISO as raw sectors behind a cue sheet, through
// veltrane-scan's text and JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ChildProcess.h"
#include "ScanJson.h"
#include "TestSupport.h"
#include "engine/SectorBuilder.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A file of `size` zero bytes with a Mode 1 signature at `at`.
void FileWithRun(const fs::path& path, size_t size, size_t at) {
  fs::create_directories(path.parent_path());
  std::vector<uint8_t> bytes(size, 0);
  Plant(bytes, at, ScrambleOffset(Mode1) + static_cast<int>(at % 2048));
  WriteFile(path.string(), bytes);
}

// The tree every image is made of: the finds' files and where their runs are.
struct Planted {
  const char* path;
  size_t size;
  size_t at;
};
const Planted Files[] = {
    {"docs/holder.dat", 10000, 5096},
    {"\xc3\x9cn\xc3\xaf c\xc3\xb8" "d\xc3\xa9/x.bin", 4096, 100},  // "Ünï cødé/x.bin"
    {"a/b/c/d/e/f/g/h/i/j/deep.bin", 4096, 2100},                // deeper than ISO 9660's 8 levels
};

class XorrisoImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::system("command -v xorriso >/dev/null"), 0) << "xorriso is needed; scripts/test installs it";
    for (const Planted& p : Files) FileWithRun(dir.path() / "src" / p.path, p.size, p.at);
    fs::create_hard_link(dir.path() / "src/docs/holder.dat", dir.path() / "src/docs/link.dat");
  }
  // xorriso `options` over the tree, into `name`.
  void Master(const std::string& name, const std::vector<std::string>& options) {
    std::vector<std::string> args{"xorriso", "-report_about", "SORRY", "-outdev", name};
    args.insert(args.end(), options.begin(), options.end());
    for (const char* tail : {"-hardlinks", "on", "-map", "src", "/"}) args.push_back(tail);
    const ChildRun run = RunScannerChild("/usr/bin/env", args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // Each find's file in the image: its offset there and its other names.
  struct Named {
    int64_t offset;
    int64_t moreNames;
  };
  std::map<std::string, Named> NamedFinds(const std::string& image, int expectStatus = 1) {
    const ChildRun run = RunScannerChild(VELTRANE_SCAN, {"--json", "--image", image}, dir.path());
    EXPECT_EQ(run.status, expectStatus) << run.out << run.err;
    std::map<std::string, Named> found;
    for (const Json& o : ReadJsonOutput(run.out).objects) {
      if (TypeOf(o) != "signature") continue;
      const Json* file = o.Find("file_in_image");
      const Json* offset = o.Find("offset_in_file");
      const Json* more = o.Find("more_names");
      if (file == nullptr || offset == nullptr) {
        ADD_FAILURE() << "a find with no file: " << run.out;
        continue;
      }
      found[NameBytes(*file).value_or("?")] = {offset->number, more != nullptr ? more->number : 0};
    }
    return found;
  }
  ScratchDir dir;
};

TEST_F(XorrisoImage, EachNamingRuleNamesEveryFindsFileAndOffset) {
  const std::string x = "\xc3\x9cn\xc3\xaf c\xc3\xb8" "d\xc3\xa9/x.bin";
  struct Case {
    const char* image;
    std::vector<std::string> options;
    std::vector<std::string> names;  // of Files, in order
  };
  const Case cases[] = {
      {"plain.iso", {"-rockridge", "off", "-joliet", "off"}, {"DOCS/HOLDER.DAT", "", "A/B/C/D/E/F/G/H/I/J/DEEP.BIN"}},
      {"joliet.iso", {"-rockridge", "off", "-joliet", "on"}, {"docs/holder.dat", x, Files[2].path}},
      {"both.iso", {"-rockridge", "on", "-joliet", "on"}, {"docs/holder.dat", x, Files[2].path}},
      // Rock Ridge moves directories deeper than 8 levels and leaves a link where they were.
      {"moved.iso",
       {"-rockridge", "on", "-joliet", "off", "-compliance", "deep_paths_off", "-rr_reloc_dir", "rr_moved"},
       {"docs/holder.dat", x, Files[2].path}},
  };
  for (const Case& c : cases) {
    Master(c.image, c.options);
    const std::map<std::string, Named> found = NamedFinds(c.image);
    ASSERT_EQ(found.size(), std::size(Files)) << c.image << ::testing::PrintToString(found.size());
    for (size_t i = 0; i < std::size(Files); ++i) {
      std::string name = c.names[i];
      // xorriso's own plain name for a name outside ASCII: whatever it is, in the folder it made.
      if (name.empty())
        for (const auto& [n, _] : found)
          if (n.size() > 6 && n.substr(n.size() - 6) == "/X.BIN") name = n;
      const auto it = found.find(name);
      ASSERT_NE(it, found.end()) << c.image << ": " << name;
      EXPECT_EQ(it->second.offset, static_cast<int64_t>(Files[i].at)) << c.image << ": " << name;
      // docs/link.dat shares holder.dat's data.
      EXPECT_EQ(it->second.moreNames, i == 0 ? 1 : 0) << c.image << ": " << name;
    }
  }
  const ChildRun json = RunScannerChild(VELTRANE_SCAN, {"--json", "--image", "both.iso"}, dir.path());
  const JsonOutput o = ReadJsonOutput(json.out);
  ASSERT_FALSE(o.objects.empty()) << json.out;
  EXPECT_EQ(o.objects[1].Keys(), (std::vector<std::string>{"type", "path", "offset", "mode", "lba", "sector_byte",
                                                           "area", "file_in_image", "offset_in_file", "more_names"}))
      << json.out;
  const ChildRun text = RunScannerChild(VELTRANE_SCAN, {"--image", "both.iso"}, dir.path());
  EXPECT_NE(text.out.find(", sector byte 1016 (user data), in \"docs/holder.dat\" at offset 5096 (and 1 more name)\n"),
            std::string::npos)
      << text.out;
}

// The same ISO as raw Mode 1 sectors, alone and behind a sheet whose track
// keeps two sectors of pregap in the file: the volume starts at its INDEX 01.
TEST_F(XorrisoImage, RawSectorsAndCueSheetsNameTheSameFiles) {
  Master("disc.iso", {"-rockridge", "on"});
  std::ifstream in(dir / "disc.iso", std::ios::binary);
  const std::vector<uint8_t> iso((std::istreambuf_iterator<char>(in)), {});
  const size_t sectors = iso.size() / 2048;
  std::vector<uint8_t> raw((sectors + 2) * RawSectorSize);
  for (size_t s = 0; s < sectors + 2; ++s) {
    static const std::vector<uint8_t> zeros(2048, 0);
    BuildMode1Sector(raw.data() + s * RawSectorSize, s < 2 ? zeros.data() : iso.data() + (s - 2) * 2048,
                     static_cast<int64_t>(s) - 2);
  }
  WriteFile(dir / "pregap.bin", raw);
  WriteFile(dir / "plain.bin", std::vector<uint8_t>(raw.begin() + 2 * RawSectorSize, raw.end()));
  std::ofstream(dir / "pregap.cue") << "FILE \"pregap.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n"
                                       "    INDEX 01 00:00:02\n";
  const std::map<std::string, Named> cooked = NamedFinds("disc.iso");
  ASSERT_EQ(cooked.size(), std::size(Files));
  for (const char* image : {"plain.bin", "pregap.cue"}) {
    const std::map<std::string, Named> found = NamedFinds(image);
    ASSERT_EQ(found.size(), cooked.size()) << image;
    for (const auto& [name, named] : cooked) {
      ASSERT_EQ(found.count(name), 1u) << image << ": " << name;
      EXPECT_EQ(found.at(name).offset, named.offset) << image << ": " << name;
    }
  }
}

// A run outside every file is said to be in what its sector is.
TEST_F(XorrisoImage, SectorsOfNoFileSayWhatTheyAre) {
  fs::remove_all(dir.path() / "src");
  fs::create_directories(dir.path() / "src");
  WriteFile(dir / "src/clean.bin", std::vector<uint8_t>(100, 0));
  Master("bare.iso", {"-rockridge", "on"});
  std::ifstream in(dir / "bare.iso", std::ios::binary);
  std::vector<uint8_t> iso((std::istreambuf_iterator<char>(in)), {});
  // Runs in the system area and in the primary descriptor's unused tail.
  Plant(iso, 3 * 2048 + 10, ScrambleOffset(Mode1) + 10);
  Plant(iso, 16 * 2048 + 2000, ScrambleOffset(Mode1) + 2000);
  WriteFile(dir / "bare.iso", iso);
  const ChildRun run = RunScannerChild(VELTRANE_SCAN, {"--json", "--image", "bare.iso"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.err;
  std::vector<std::string> uses;
  for (const Json& o : ReadJsonOutput(run.out).objects) {
    if (TypeOf(o) != "signature") continue;
    EXPECT_EQ(o.Keys(), (std::vector<std::string>{"type", "path", "offset", "mode", "lba", "sector_byte", "area",
                                                  "sector_use"}));
    if (const Json* use = o.Find("sector_use")) uses.push_back(use->string);
  }
  EXPECT_EQ(uses, (std::vector<std::string>{"system area", "volume descriptor"})) << run.out;
}

}  // namespace
