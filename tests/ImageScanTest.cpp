#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <tuple>

#include "ChildProcess.h"
#include "RecordingView.h"
#include "TestSupport.h"
#include "engine/SectorBuilder.h"
#include "image/CueSheet.h"
#include "image/ImageScan.h"
#include "ScanJson.h"
#include "results/ResultLines.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

struct Find {
  std::string file;
  int64_t position;
  std::string mode;
  int64_t lba;
  int sectorByte;
  std::string area;
  std::string inImage;  // what follows the area: the file of the image's own file system
  bool operator<(const Find& o) const {
    return std::tie(file, position, lba, sectorByte) < std::tie(o.file, o.position, o.lba, o.sectorByte);
  }
};

// Finds parsed back from the warning lines, so that the lines' form is checked
// too. (No std::regex: GCC 12 warns inside it under the sanitizers.)
std::vector<Find> FindsIn(const std::vector<std::string>& lines) {
  const std::string head = "Warning! Sync signature was found at position ";
  std::vector<Find> finds;
  for (const std::string& line : lines) {
    if (line.rfind(head, 0) != 0) continue;
    const size_t fileAt = line.find("  in file \"");
    const size_t modeAt = line.rfind("\". Mode: ");
    const size_t lbaAt = line.find(", LBA ", modeAt);
    const size_t byteAt = line.find(", sector byte ", lbaAt);
    const size_t areaAt = line.find(" (", byteAt);
    if (fileAt == std::string::npos || modeAt == std::string::npos || lbaAt == std::string::npos ||
        byteAt == std::string::npos || areaAt == std::string::npos || line.find(')', areaAt) == std::string::npos)
      continue;
    const size_t areaEnd = line.find(')', areaAt);
    Find f;
    f.position = std::stoll(line.substr(head.size(), fileAt - head.size()));
    f.file = line.substr(fileAt + 11, modeAt - fileAt - 11);
    f.mode = line.substr(modeAt + 9, lbaAt - modeAt - 9);
    f.lba = std::stoll(line.substr(lbaAt + 6, byteAt - lbaAt - 6));
    f.sectorByte = std::stoi(line.substr(byteAt + 14, areaAt - byteAt - 14));
    f.area = line.substr(areaAt + 2, areaEnd - areaAt - 2);
    f.inImage = line.substr(areaEnd + 1);
    if (std::to_string(f.position) + "  in file \"" + f.file + "\". Mode: " + f.mode + ", LBA " +
            std::to_string(f.lba) + ", sector byte " + std::to_string(f.sectorByte) + " (" + f.area + ")" +
            f.inImage ==
        line.substr(head.size()))
      finds.push_back(f);
  }
  return finds;
}

struct Scan {
  ImageOutcome outcome;
  std::vector<std::string> lines;
};

Scan ScanOf(const std::string& path) {
  RecordingView view;
  const ImageOutcome outcome = ScanImage(path, view, nullptr);
  return {outcome, view.Lines()};
}

std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// Raw Mode 1 sectors built from cooked ones by our own builder.
std::vector<uint8_t> RawFromCooked(const std::vector<uint8_t>& iso) {
  std::vector<uint8_t> raw(iso.size() / 2048 * RawSectorSize);
  for (size_t s = 0; s < iso.size() / 2048; ++s)
    BuildMode1Sector(raw.data() + s * RawSectorSize, iso.data() + s * 2048, static_cast<int64_t>(s));
  return raw;
}

// Makes the scrambled stream of raw sector `sector` read as a sync field from
// sector byte q on; bytes past the sector's end go into the next sector, and
// past the image's end are left to the sync field assumed to follow it.
void PlantRaw(std::vector<uint8_t>& raw, size_t sector, int q) {
  for (int i = 0; i < SyncLength; ++i) {
    const size_t x = static_cast<size_t>(q + i);
    if (sector * RawSectorSize + x >= raw.size()) break;
    uint8_t& b = raw[sector * RawSectorSize + x];
    b = x < SyncLength || x >= RawSectorSize ? SyncPattern[i]
                                             : static_cast<uint8_t>(SyncPattern[i] ^ ScramblerSequence[x - SyncLength]);
  }
}

fs::path Vectors() { return VELTRANE_VECTORS_DIR; }

#define NEED_VECTORS()                                    \
  if (!fs::is_directory(Vectors()))                       \
  GTEST_SKIP() << "reference vectors not found at " << Vectors() << " (they sit beside the clone)"

class Image : public ::testing::Test {
 protected:
  ScratchDir dir;
};

// ---- The reference image ----

TEST_F(Image, ReferenceImageIsCleanWithAndWithoutItsSheet) {
  NEED_VECTORS();
  const std::string bin = (Vectors() / "isofs-m1.bin").string();
  for (const fs::path& image : {Vectors() / "isofs-m1.cue", Vectors() / "isofs-m1.bin"}) {
    const Scan scan = ScanOf(image.string());
    EXPECT_EQ(scan.outcome, ImageOutcome::Clean) << image;
    // The sheet names ISOFS-M1.BIN; the file found without regard to case is named.
    EXPECT_EQ(scan.lines, std::vector<std::string>{OkLine(bin)}) << image;
  }
}

TEST_F(Image, ReferenceImageIsReadAs302DataSectorsOfTrack1) {
  NEED_VECTORS();
  // A copy with one run planted in its last sector: the find's LBA shows that all
  // 302 sectors were counted, with or without the sheet.
  std::vector<uint8_t> raw = ReadWhole((Vectors() / "isofs-m1.bin").string());
  ASSERT_EQ(raw.size(), 302u * RawSectorSize);
  PlantRaw(raw, 301, 1000);
  const std::string bin = dir / "isofs-m1.bin";
  WriteFile(bin, raw);
  fs::copy_file(Vectors() / "isofs-m1.cue", dir / "isofs-m1.cue");
  for (const std::string& image : {dir / "isofs-m1.cue", bin}) {
    const Scan scan = ScanOf(image);
    EXPECT_EQ(scan.outcome, ImageOutcome::Found);
    const std::vector<Find> finds = FindsIn(scan.lines);
    ASSERT_EQ(finds.size(), 1u) << image;
    EXPECT_EQ(finds[0].file, bin);
    EXPECT_EQ(finds[0].position, 301 * RawSectorSize + 1000);
    EXPECT_EQ(finds[0].mode, "Mode 1");
    EXPECT_EQ(finds[0].lba, 301);
    EXPECT_EQ(finds[0].area, "user data");
  }
}

// Its ISO 9660 file system, written by other software with Rock Ridge, names
// each find's file (COPYING from LBA 26, doc/readme.txt at 35) or what the
// sector is: 19 and 21 hold the path tables, 23 and 24 the directories, 25 the
// root's continuation area, 18, 20 and 22 nothing, and the volume ends at 64.
TEST_F(Image, ReferenceImageNamesTheFileOfEachFind) {
  NEED_VECTORS();
  std::vector<uint8_t> raw = ReadWhole((Vectors() / "isofs-m1.bin").string());
  const std::pair<size_t, int> plants[] = {{17, 100}, {19, 1000}, {20, 5},     {21, 1000}, {24, 1500}, {25, 1500},
                                           {26, 16},  {34, 900},  {35, 616},   {36, 16},   {301, 700}};
  for (const auto& [sector, q] : plants) PlantRaw(raw, sector, q);
  const std::string bin = dir / "isofs-m1.bin";
  WriteFile(bin, raw);
  const std::vector<Find> finds = FindsIn(ScanOf(bin).lines);
  const std::vector<std::string> expected = {
      ", in no file (volume descriptor)", ", in no file (path table)", ", in no file (free space)",
      ", in no file (path table)", ", in no file (directory)", ", in no file (directory)",
      ", in \"COPYING\" at offset 0", ", in \"COPYING\" at offset 17268", ", in \"doc/readme.txt\" at offset 600",
      ", in no file (free space)", ", in no file (free space)"};
  ASSERT_EQ(finds.size(), expected.size());
  for (size_t i = 0; i < finds.size(); ++i) EXPECT_EQ(finds[i].inImage, expected[i]) << "LBA " << finds[i].lba;
}

// ---- Cooked images ----

// An ISO whose sectors hold runs that today's file scan finds in Mode 1: the
// table entry for user-data position p is entry 4 + p.
std::vector<uint8_t> IsoWithRuns() {
  std::vector<uint8_t> iso = RandomBytes(40 * 2048, 3);
  const std::pair<int, int> plants[] = {{0, 0}, {1, 7}, {5, 1000}, {9, 2035}, {12, 2036}, {39, 2047 - 11}};
  for (const auto& [sector, p] : plants) Plant(iso, static_cast<size_t>(sector) * 2048 + p, 4 + p);
  return iso;
}

TEST_F(Image, CookedCheckFindsWhatTheFileScanFindsInMode1AtStep1) {
  const std::vector<uint8_t> iso = IsoWithRuns();
  const std::string path = dir / "disc.iso";
  WriteFile(path, iso);
  const Scan scan = ScanOf(path);
  EXPECT_EQ(scan.outcome, ImageOutcome::Found);
  std::set<int64_t> wholeInData;
  for (const Find& f : FindsIn(scan.lines)) {
    EXPECT_EQ(f.mode, "Mode 1");
    if (f.area == "user data" && f.sectorByte + 11 < Mode1EdcAt) {
      EXPECT_EQ(f.position, f.lba * 2048 + f.sectorByte - Mode1DataAt);
      wholeInData.insert(f.position);
    }
  }
  RecordingSink sink;
  ScanFile(path, ScanSettings{1, Mode1}, nullptr, &sink, nullptr);
  std::set<int64_t> today;
  for (const Hit& h : sink.hits) today.insert(h.position);
  EXPECT_EQ(wholeInData, today);
  EXPECT_EQ(today.size(), 6u);
}

TEST_F(Image, CookedAndRawPathsAgree) {
  const std::vector<uint8_t> iso = IsoWithRuns();
  WriteFile(dir / "disc.iso", iso);
  WriteFile(dir / "disc.bin", RawFromCooked(iso));
  auto key = [](const std::vector<Find>& finds) {
    std::set<std::tuple<int64_t, int, std::string, std::string>> k;
    for (const Find& f : finds) k.insert({f.lba, f.sectorByte, f.area, f.mode});
    return k;
  };
  const std::vector<Find> cooked = FindsIn(ScanOf(dir / "disc.iso").lines);
  const std::vector<Find> raw = FindsIn(ScanOf(dir / "disc.bin").lines);
  EXPECT_EQ(key(cooked), key(raw));
  EXPECT_GE(cooked.size(), 6u);
  for (const Find& f : raw) EXPECT_EQ(f.position, f.lba * RawSectorSize + f.sectorByte);
}

// ---- Raw images: every area of a sector ----

TEST_F(Image, RawRunsInEveryAreaAreFoundWithTheirPlaceAndArea) {
  std::vector<uint8_t> raw = RawFromCooked(std::vector<uint8_t>(8 * 2048, 0));
  struct Case {
    size_t sector;
    int q;
    const char* area;
  };
  const Case cases[] = {
      {0, 11, "sync or header"},       // an odd header
      {1, 16, "user data"},   {1, 2060, "user data"},  // the latter reaches into the EDC
      {2, 2064, "EDC/ECC"},   {2, 2200, "EDC/ECC"},    {3, 2340, "EDC/ECC"},
      {4, 2341, "across the next sync"},               // with the next sector's own sync
      {7, 2341, "across the next sync"},               // the last: a sync field is assumed to follow
  };
  for (const Case& c : cases) PlantRaw(raw, c.sector, c.q);
  const std::string path = dir / "raw.bin";
  WriteFile(path, raw);
  const Scan scan = ScanOf(path);
  EXPECT_EQ(scan.outcome, ImageOutcome::Found);
  const std::vector<Find> finds = FindsIn(scan.lines);
  ASSERT_EQ(finds.size(), std::size(cases)) << ::testing::PrintToString(scan.lines);
  for (size_t i = 0; i < finds.size(); ++i) {
    EXPECT_EQ(finds[i].position, static_cast<int64_t>(cases[i].sector) * RawSectorSize + cases[i].q);
    EXPECT_EQ(finds[i].lba, static_cast<int64_t>(cases[i].sector));
    EXPECT_EQ(finds[i].sectorByte, cases[i].q);
    EXPECT_EQ(finds[i].area, cases[i].area) << cases[i].q;
  }
}

TEST_F(Image, FindsInBytesOnlyOnTheDiscAreGivenTheSectorsDataOffset) {
  // A sheet with a Mode 2/2336 track: its sync and header are rebuilt, so a run
  // over them is placed at the sector's first byte in the file. And a 2048-byte
  // track after a raw one: its LBAs go on from the raw track's.
  std::vector<uint8_t> raw = RawFromCooked(std::vector<uint8_t>(2 * 2048, 0));
  std::vector<uint8_t> bare(3 * 2336, 0);
  // The header of LBA 3 is 00 02 03 02 (mode 2); its run from sector byte 11 needs
  // the scrambled header to be FF FF FF FF, which no BCD address is: plant in the
  // subheader instead, from byte 16, which is the 2336-byte sector's byte 0.
  for (int i = 0; i < SyncLength; ++i) bare[2336 + i] = static_cast<uint8_t>(SyncPattern[i] ^ ScramblerSequence[4 + i]);
  std::vector<uint8_t> cooked(2 * 2048, 0);
  Plant(cooked, 2048 + 100, 4 + 100);
  std::vector<uint8_t> file = raw;
  file.insert(file.end(), bare.begin(), bare.end());
  file.insert(file.end(), cooked.begin(), cooked.end());
  WriteFile(dir / "mixed.bin", file);
  WriteText(dir / "mixed.cue",
            "FILE \"mixed.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
            "  TRACK 02 MODE2/2336\n    INDEX 01 00:00:02\n  TRACK 03 MODE1/2048\n    INDEX 01 00:00:05\n");
  const Scan scan = ScanOf(dir / "mixed.cue");
  const std::vector<Find> finds = FindsIn(scan.lines);
  ASSERT_EQ(finds.size(), 2u) << ::testing::PrintToString(scan.lines);
  EXPECT_EQ(finds[0].lba, 3);
  EXPECT_EQ(finds[0].sectorByte, 16);
  EXPECT_EQ(finds[0].area, "subheader");
  EXPECT_EQ(finds[0].mode, "Mode 2 Form 2");  // the run's third byte is the submode byte: FF
  EXPECT_EQ(finds[0].position, 2 * RawSectorSize + 2336);
  EXPECT_EQ(finds[1].lba, 6);
  EXPECT_EQ(finds[1].area, "user data");
  EXPECT_EQ(finds[1].position, 2 * RawSectorSize + 3 * 2336 + 2048 + 100);
}

TEST_F(Image, ARunAcrossASectorsEndMeetsTheNextSectorsRealBytesEvenBetweenReads) {
  // A sheet does not require sync fields, so the bytes that follow a sector are
  // whatever the file holds there, also where the scan's 1 MiB reads meet (sector
  // 444 is the last of the first read). The run from byte 2345 needs FF FF FF FF
  // 00 where the next sector's sync field would be.
  std::vector<uint8_t> raw = RawFromCooked(std::vector<uint8_t>(460 * 2048, 0));
  for (size_t sector : {size_t{100}, size_t{444}}) {
    for (int i = 0; i < 7; ++i)
      raw[sector * RawSectorSize + 2345 + i] = static_cast<uint8_t>(SyncPattern[i] ^ ScramblerSequence[2333 + i]);
    for (int i = 7; i < SyncLength; ++i) raw[(sector + 1) * RawSectorSize + i - 7] = SyncPattern[i];
  }
  WriteFile(dir / "t.bin", raw);
  WriteText(dir / "t.cue", "FILE \"t.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const std::vector<Find> finds = FindsIn(ScanOf(dir / "t.cue").lines);
  ASSERT_EQ(finds.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(finds[i].lba, i == 0 ? 100 : 444);
    EXPECT_EQ(finds[i].sectorByte, 2345);
    EXPECT_EQ(finds[i].area, "across the next sync");
  }
}

TEST_F(Image, AtMost100FindsPerImageFileThenTheSummaryLine) {
  std::vector<uint8_t> raw = RawFromCooked(std::vector<uint8_t>(150 * 2048, 0));
  for (size_t s = 0; s < 150; ++s) PlantRaw(raw, s, 500);
  WriteFile(dir / "many.bin", raw);
  const Scan scan = ScanOf(dir / "many.bin");
  ASSERT_EQ(scan.lines.size(), 101u);
  EXPECT_EQ(FindsIn(scan.lines).size(), 100u);
  EXPECT_EQ(scan.lines.back(), TooManySignaturesLine(dir / "many.bin"));
  EXPECT_EQ(scan.outcome, ImageOutcome::Found);
}

// ---- Sheets and damaged input ----

TEST_F(Image, DamagedInputGetsAClearLineAndFails) {
  WriteFile(dir / "short.bin", std::vector<uint8_t>(2 * RawSectorSize + 100, 0));
  WriteFile(dir / "data.bin", RawFromCooked(std::vector<uint8_t>(2048, 0)));
  WriteFile(dir / "odd.img", std::vector<uint8_t>(3000, 0));
  // 2352 x 3 bytes without sync fields, and no whole number of 2048-byte sectors.
  WriteFile(dir / "nosync.bin", std::vector<uint8_t>(3 * RawSectorSize, 0));
  WriteText(dir / "missing.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  WriteText(dir / "short.cue", "FILE \"short.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  WriteText(dir / "unknown.cue", "REM x\nFILE \"data.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n");
  WriteText(dir / "noindex.cue", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
  WriteText(dir / "command.cue", "FILE \"data.bin\" BINARY\nDISCID 1234\n  TRACK 01 MODE1/2352\n");
  const std::pair<std::string, std::string> cases[] = {
      {"missing.cue", UnreadableFileLine(dir / "gone.bin")},
      {"short.cue", "Couldn't check file \"" + (dir / "short.bin") +
                        "\": track 1 (MODE1/2352) ends in 100 bytes that are not a whole 2352-byte sector"},
      {"unknown.cue", "Couldn't read cue sheet \"" + (dir / "unknown.cue") + "\": line 3: unknown track type \"CDG\""},
      {"noindex.cue", "Couldn't read cue sheet \"" + (dir / "noindex.cue") + "\": line 2: track 1 has no INDEX 01"},
      {"command.cue", "Couldn't read cue sheet \"" + (dir / "command.cue") + "\": line 2: unknown command \"DISCID\""},
      {"odd.img", "Couldn't check file \"" + (dir / "odd.img") +
                      "\": it does not open with a sync field, as a raw image does, and its size, 3000 bytes, is "
                      "no whole number of 2048-byte sectors"},
      {"nosync.bin", "Couldn't check file \"" + (dir / "nosync.bin") +
                         "\": it does not open with a sync field, as a raw image does, and its size, 7056 bytes, "
                         "is no whole number of 2048-byte sectors"},
      {"absent.iso", UnreadableFileLine(dir / "absent.iso")},
  };
  for (const auto& [name, line] : cases) {
    const Scan scan = ScanOf(dir / name);
    EXPECT_EQ(scan.outcome, ImageOutcome::Failed) << name;
    EXPECT_EQ(scan.lines, std::vector<std::string>{line}) << name;
  }
}

TEST_F(Image, AudioTracksGetALineAndDoNotFail) {
  WriteFile(dir / "audio.bin", RandomBytes(10 * RawSectorSize, 9));
  WriteFile(dir / "disc.bin", RawFromCooked(std::vector<uint8_t>(4 * 2048, 0)));
  WriteText(dir / "audio.cue",
            "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 00 00:00:03\n    INDEX 01 00:00:05\n");
  WriteText(dir / "mixed.cue",
            "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
            "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
  const Scan audio = ScanOf(dir / "audio.cue");
  EXPECT_EQ(audio.outcome, ImageOutcome::Clean);
  EXPECT_EQ(audio.lines, (std::vector<std::string>{
                             "Track 1 of \"" + (dir / "audio.cue") + "\" is audio: not checked",
                             "Track 2 of \"" + (dir / "audio.cue") + "\" is audio: not checked"}));
  const Scan mixed = ScanOf(dir / "mixed.cue");
  EXPECT_EQ(mixed.outcome, ImageOutcome::Clean);
  EXPECT_EQ(mixed.lines, (std::vector<std::string>{
                             OkLine(dir / "disc.bin"),
                             "Track 2 of \"" + (dir / "mixed.cue") + "\" is audio: not checked"}));
}

TEST_F(Image, SheetTracksAndSeveralFilesCountLbasAcrossTheDisc) {
  // Track 2 of one.bin starts with an INDEX 00 in the file; two.bin's sectors
  // follow one.bin's on the disc.
  std::vector<uint8_t> one = RawFromCooked(std::vector<uint8_t>(6 * 2048, 0));
  std::vector<uint8_t> two = RawFromCooked(std::vector<uint8_t>(3 * 2048, 0));
  PlantRaw(one, 4, 300);
  PlantRaw(two, 2, 700);
  WriteFile(dir / "one.bin", one);
  WriteFile(dir / "Two.BIN", two);
  WriteText(dir / "disc.cue",
            "CATALOG 0000000000000\nTITLE \"x\"\nFILE \"one.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
            "    FLAGS DCP\n    INDEX 01 00:00:00\n  TRACK 02 MODE2/2352\n    INDEX 00 00:00:03\n"
            "    INDEX 01 00:00:04\nFILE \"two.bin\" BINARY\n  TRACK 03 MODE1/2352\n    INDEX 01 00:00:00\n");
  const Scan scan = ScanOf(dir / "disc.cue");
  const std::vector<Find> finds = FindsIn(scan.lines);
  ASSERT_EQ(finds.size(), 2u) << ::testing::PrintToString(scan.lines);
  EXPECT_EQ(finds[0].file, dir / "one.bin");
  EXPECT_EQ(finds[0].lba, 4);
  EXPECT_EQ(finds[1].file, dir / "Two.BIN");
  EXPECT_EQ(finds[1].lba, 8);
  EXPECT_EQ(finds[1].position, 2 * RawSectorSize + 700);
}

// A raw image is told by its content, never by its size: one damaged sync field
// in an image whose size is also a whole number of 2048-byte sectors is what it
// is, a sector the drive loses its place at, and the rest is checked as raw.
TEST_F(Image, ARawSectorWithoutItsSyncFieldIsAFind) {
  std::vector<uint8_t> raw = RawFromCooked(std::vector<uint8_t>(128 * 2048, 0));
  ASSERT_EQ(raw.size() % 2048, 0u);  // 301,056 bytes: both sizes fit
  raw[50 * RawSectorSize + 5] = 0;
  PlantRaw(raw, 90, 1000);
  WriteFile(dir / "damaged.bin", raw);
  WriteText(dir / "damaged.cue", "FILE \"damaged.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const std::string missing = ResultLine(MissingSyncResult(50 * RawSectorSize, dir / "damaged.bin", 50));
  EXPECT_EQ(missing, "Warning! A sector without its sync field was found at position 117600  in file \"" +
                         (dir / "damaged.bin") + "\". LBA 50");
  for (const char* name : {"damaged.bin", "damaged.cue"}) {
    const Scan scan = ScanOf(dir / name);
    EXPECT_EQ(scan.outcome, ImageOutcome::Found) << name;
    ASSERT_EQ(scan.lines.size(), 2u) << name << ::testing::PrintToString(scan.lines);
    EXPECT_EQ(scan.lines[0], missing) << name;
    const std::vector<Find> finds = FindsIn({scan.lines[1]});
    ASSERT_EQ(finds.size(), 1u) << name;
    EXPECT_EQ(finds[0].lba, 90);
  }
  const ChildRun json = RunScannerChild(VELTRANE_SCAN, {"--json", "--image", "damaged.bin"}, dir.path());
  EXPECT_EQ(json.status, 1) << json.err;
  const JsonOutput o = ReadJsonOutput(json.out);
  ASSERT_GE(o.objects.size(), 1u) << json.out;
  EXPECT_EQ(TypeOf(o.objects[0]), "missing_sync");
  EXPECT_EQ(o.objects[0].Keys(), (std::vector<std::string>{"type", "path", "offset", "lba"}));
  EXPECT_EQ(o.objects[0].Find("offset")->number, 50 * RawSectorSize);
  EXPECT_EQ(Field(o.summary, "signatures"), 2);
}

// Nothing to check is never clean: an empty image, a sheet on an empty file, a
// data track of no sectors. A sheet of audio tracks alone stays clean: its lines
// say what was not checked.
TEST_F(Image, EmptyDataIsNotCalledClean) {
  WriteFile(dir / "empty.iso", {});
  WriteFile(dir / "empty.bin", {});
  WriteFile(dir / "two.bin", RawFromCooked(std::vector<uint8_t>(2 * 2048, 0)));
  WriteText(dir / "empty.cue", "FILE \"empty.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  WriteText(dir / "nothing.cue", "FILE \"two.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n");
  const std::pair<std::string, std::string> cases[] = {
      {"empty.iso", "Couldn't check file \"" + (dir / "empty.iso") + "\": it holds no sector"},
      {"empty.cue", "Couldn't check file \"" + (dir / "empty.bin") + "\": track 1 (MODE1/2352) holds no sector"},
      {"nothing.cue", "Couldn't check file \"" + (dir / "two.bin") + "\": track 1 (MODE1/2352) holds no sector"},
  };
  for (const auto& [name, line] : cases) {
    const Scan scan = ScanOf(dir / name);
    EXPECT_EQ(scan.outcome, ImageOutcome::Failed) << name;
    EXPECT_EQ(scan.lines, std::vector<std::string>{line}) << name;
    EXPECT_EQ(RunScannerChild(VELTRANE_SCAN, {"--image", name}, dir.path()).status, 2) << name;
  }
}

// Sheets that describe no disc are refused with their line, never read half-way.
TEST_F(Image, InvalidSheetsAreRefusedWithTheirLine) {
  WriteFile(dir / "d.bin", RawFromCooked(std::vector<uint8_t>(40 * 2048, 0)));
  const std::string head = "FILE \"d.bin\" BINARY\n  TRACK 01 MODE1/2352\n";
  const struct {
    std::string sheet;
    int line;
    std::string why;
  } cases[] = {
      {head + "    INDEX 01 00:00:10\n    INDEX 00 00:00:00\n", 4, "INDEX 00 after INDEX 01"},
      {head + "    INDEX 01 00:00:00\n    INDEX 01 00:00:20\n", 4, "INDEX 01 after INDEX 01"},
      {head + "    INDEX 00 00:00:10\n    INDEX 01 00:00:05\n", 4, "INDEX 01 does not come after the index in front of it"},
      {head + "    INDEX 02 00:00:10\n", 3, "INDEX 02 before INDEX 01"},
      {head + "    INDEX 01 00:00:00\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:20\n", 4, "track 1 after track 1"},
      {head + "    INDEX 01 00:00:00\n  TRACK 100 MODE1/2352\n    INDEX 01 00:00:20\n", 4,
       "track number \"100\" is not one from 1 to 99"},
      {"FILE \"d.bin\" BINARY\n  TRACK 00 MODE1/2352\n    INDEX 01 00:00:00\n", 2,
       "track number \"00\" is not one from 1 to 99"},
      {head + "    INDEX 01 00:00:00\n  TRACK 02 MODE1/2352\n    INDEX 100 00:00:20\n", 5,
       "INDEX needs a number from 0 to 99 and mm:ss:ff"},
      {head + "    INDEX 00 00:00:00\n    INDEX 01 00:00:10\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:05\n", 5,
       "track 2 starts before the track in front of it"},
      {std::string("FILE \"d.bin\0x\" BINARY\n", 22) + "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", 1,
       "FILE name with a NUL byte"},
      {head + "    INDEX 01 00:00:00\n    PREGAP 00:02:00\n", 4, "PREGAP after an INDEX"},
      {head + "    POSTGAP 00:02:00\n    INDEX 01 00:00:00\n", 3, "POSTGAP before INDEX 01"},
  };
  for (const auto& c : cases) {
    WriteText(dir / "x.cue", c.sheet);
    const Scan scan = ScanOf(dir / "x.cue");
    EXPECT_EQ(scan.outcome, ImageOutcome::Failed) << c.sheet;
    EXPECT_EQ(scan.lines, std::vector<std::string>{ResultLine(BadSheetResult(dir / "x.cue", c.line, c.why))})
        << c.sheet;
  }
}

// Addresses as on the disc: 0 is the first track's INDEX 01, and the sectors a
// writer adds for PREGAP and POSTGAP move every later sector's address. A cooked
// track's sectors are built from that address.
TEST_F(Image, GapsCountInTheAddressesAsOnTheDisc) {
  std::vector<uint8_t> one = RawFromCooked(std::vector<uint8_t>(6 * 2048, 0));
  std::vector<uint8_t> two(3 * 2048, 0);
  PlantRaw(one, 4, 300);
  Plant(two, 2048 + 100, ScrambleOffset(Mode1) + 100);  // user data of the cooked track's second sector
  WriteFile(dir / "one.bin", one);
  WriteFile(dir / "two.iso", two);
  // Track 1's first two sectors lie before its INDEX 01; then a gap of 3 after
  // it and one of 5 before track 2.
  WriteText(dir / "gaps.cue",
            "FILE \"one.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:00:02\n"
            "    POSTGAP 00:00:03\nFILE \"two.iso\" BINARY\n  TRACK 02 MODE1/2048\n    PREGAP 00:00:05\n"
            "    INDEX 01 00:00:00\n");
  const Scan scan = ScanOf(dir / "gaps.cue");
  EXPECT_EQ(scan.outcome, ImageOutcome::Found);
  const std::vector<Find> finds = FindsIn(scan.lines);
  ASSERT_EQ(finds.size(), 2u) << ::testing::PrintToString(scan.lines);
  EXPECT_EQ(finds[0].lba, 4 - 2);
  EXPECT_EQ(finds[1].file, dir / "two.iso");
  EXPECT_EQ(finds[1].lba, (6 - 2) + 3 + 5 + 1);
  EXPECT_EQ(finds[1].position, 2048 + 100);
}

// A stop says which image file it cut short and from where nothing was checked.
TEST_F(Image, AStopNamesTheImageAndThePosition) {
  WriteFile(dir / "big.iso", std::vector<uint8_t>(3 << 20, 0));
  class StopAtFirstProgress : public RecordingView {
   public:
    std::atomic<bool> stop{false};
    void SetProgress(int32_t percent) override {
      RecordingView::SetProgress(percent);
      if (percent > 0) stop = true;
    }
  } view;
  EXPECT_EQ(ScanImage(dir / "big.iso", view, &view.stop), ImageOutcome::Interrupted);
  // It stops between reads, after the first: somewhere past the start, at a sector's edge.
  const std::vector<ScanResult> results = view.Results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].kind, ScanResult::Kind::Stop);
  EXPECT_EQ(results[0].path, dir / "big.iso");
  EXPECT_GT(results[0].offset, 0);
  EXPECT_LT(results[0].offset, 3 << 20);
  EXPECT_EQ(results[0].offset % 2048, 0);
  EXPECT_EQ(view.Lines()[0], "Scan stopped before \"" + (dir / "big.iso") + "\" was checked to its end, at position " +
                                 std::to_string(results[0].offset));
}

TEST_F(Image, ASheetOverTheSizeLimitSaysSo) {
  WriteText(dir / "huge.cue", "REM " + std::string(1 << 20, 'x') + "\n");
  const Scan scan = ScanOf(dir / "huge.cue");
  EXPECT_EQ(scan.outcome, ImageOutcome::Failed);
  EXPECT_EQ(scan.lines, std::vector<std::string>{ResultLine(
                            BadSheetResult(dir / "huge.cue", 0, "it is larger than 1 MiB, which no cue sheet needs"))});
}

// Paths in image lines are full, whether the sheet was named by a relative path
// or its BIN was found by the case fallback.
TEST_F(Image, ImageLinesNameFullPaths) {
  WriteFile(dir / "x.bin", RawFromCooked(std::vector<uint8_t>(2 * 2048, 0)));
  WriteText(dir / "exact.cue", "FILE \"x.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  WriteText(dir / "upper.cue", "FILE \"X.BIN\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const ChildRun run = RunScannerChild(VELTRANE_SCAN, {"--image", "exact.cue", "--image", "./upper.cue"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, OkLine(dir / "x.bin") + "\n" + OkLine(dir / "x.bin") + "\n");
}

TEST(CueSheetNames, ResolveInTheSheetsFolderThenWithoutRegardToCase) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "sub");
  WriteFile(dir / "sub/Track.bin", {1});
  WriteFile(dir / "exact.bin", {1});
  const std::string sheet = dir / "x.cue";
  EXPECT_EQ(ResolveCueFile(sheet, "exact.bin"), dir / "exact.bin");
  EXPECT_EQ(ResolveCueFile(sheet, "sub\\Track.bin"), dir / "sub/Track.bin");
  EXPECT_EQ(ResolveCueFile(sheet, "EXACT.BIN"), dir / "exact.bin");
  EXPECT_EQ(ResolveCueFile(sheet, "C:\\burn\\Exact.Bin"), dir / "exact.bin");  // a Windows path
  EXPECT_EQ(ResolveCueFile(sheet, dir / "sub/Track.bin"), dir / "sub/Track.bin");
  EXPECT_EQ(ResolveCueFile(sheet, "nothing.bin"), "");
}

// ---- The command line ----

TEST_F(Image, CommandLineStatuses) {
  std::vector<uint8_t> raw = RawFromCooked(std::vector<uint8_t>(2 * 2048, 0));
  PlantRaw(raw, 1, 2200);
  WriteFile(dir / "found.bin", raw);
  WriteFile(dir / "clean.iso", std::vector<uint8_t>(2 * 2048, 0));
  WriteFile(dir / "plain.dat", std::vector<uint8_t>(100, 0));
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--image", "clean.iso"}, 0},
      {{"--image", "clean.iso", "--image", "found.bin"}, 1},
      {{"--image", "clean.iso", "plain.dat"}, 0},  // beside a PATH
      {{"--image", "found.bin", "--image", "nope.cue"}, 2},
      {{"--image", "clean.iso", "--step", "1"}, 2},  // nothing for them to apply to
      {{"--mode", "1", "--image", "clean.iso"}, 2},
      {{"--mode", "1", "--step", "1", "--image", "clean.iso", "plain.dat"}, 0},  // they apply to the PATHs
      {{"--image"}, 2},
  };
  for (const Case& c : cases) {
    const ChildRun run = RunScannerChild(VELTRANE_SCAN, c.args, dir.path());
    EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << run.out << run.err;
  }
  const ChildRun both = RunScannerChild(VELTRANE_SCAN, {"--image", "found.bin", "plain.dat"}, dir.path());
  EXPECT_NE(both.out.find("Mode: Mode 1, LBA 1, sector byte 2200 (EDC/ECC)"), std::string::npos) << both.out;
  EXPECT_NE(both.out.find(OkLine(dir / "plain.dat")), std::string::npos) << both.out;
}

TEST_F(Image, CommandLineTakesTheReferenceSheet) {
  NEED_VECTORS();
  const std::string cue = (Vectors() / "isofs-m1.cue").string();
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"--image", cue}, 0},
      {{"--image", cue, "--image", "found.bin"}, 1},
  };
  std::vector<uint8_t> raw = RawFromCooked(std::vector<uint8_t>(2 * 2048, 0));
  PlantRaw(raw, 1, 2200);
  WriteFile(dir / "found.bin", raw);
  for (const auto& [args, status] : cases) {
    const ChildRun run = RunScannerChild(VELTRANE_SCAN, args, dir.path());
    EXPECT_EQ(run.status, status) << ::testing::PrintToString(args) << run.out << run.err;
  }
}

// Every kind of image result through --json: each line is one JSON object with
// the fields of its type, and the summary counts them, image bytes included.
TEST_F(Image, JsonGivesAnObjectForEveryImageResult) {
  std::vector<uint8_t> raw = RawFromCooked(std::vector<uint8_t>(2 * 2048, 0));
  PlantRaw(raw, 1, 2200);
  WriteFile(dir / "found.bin", raw);
  WriteFile(dir / "audio.bin", RandomBytes(4 * RawSectorSize, 3));
  WriteFile(dir / "odd.img", std::vector<uint8_t>(3000, 0));
  WriteText(dir / "audio.cue", "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  WriteText(dir / "bad.cue", "FILE \"found.bin\" BINARY\nDISCID 1234\n");
  const ChildRun run = RunScannerChild(VELTRANE_SCAN,
                                       {"--json", "--image", "found.bin", "--image", "audio.cue", "--image",
                                        "odd.img", "--image", "bad.cue", "--image", "gone.iso"},
                                       dir.path());
  EXPECT_EQ(run.status, 2) << run.err;
  const JsonOutput o = ReadJsonOutput(run.out);
  EXPECT_TRUE(o.badLines.empty()) << run.out;
  std::vector<std::string> types;
  for (const Json& v : o.objects) types.push_back(TypeOf(v));
  EXPECT_EQ(types, (std::vector<std::string>{"signature", "not_checked", "unreadable_image", "bad_sheet",
                                             "unreadable_file", "summary"}))
      << run.out;
  ASSERT_EQ(o.objects.size(), 6u);
  const Json& find = o.objects[0];
  EXPECT_EQ(find.Keys(), (std::vector<std::string>{"type", "path", "offset", "mode", "lba", "sector_byte", "area"}));
  EXPECT_EQ(find.Find("lba")->number, 1);
  EXPECT_EQ(find.Find("sector_byte")->number, 2200);
  EXPECT_EQ(find.Find("area")->string, "EDC/ECC");
  EXPECT_EQ(o.objects[1].Find("track")->number, 1);
  EXPECT_EQ(NameBytes(*o.objects[1].Find("path")), dir / "audio.cue");
  EXPECT_NE(o.objects[2].Find("reason"), nullptr);
  EXPECT_EQ(o.objects[3].Find("line")->number, 2);
  EXPECT_EQ(o.objects[3].Find("reason")->string, "unknown command \"DISCID\"");
  const std::pair<const char*, int64_t> counts[] = {
      {"files", 1}, {"signatures", 1}, {"unreadable", 3}, {"missing", 0}, {"not_checked", 1},
      {"bytes", 2 * RawSectorSize}};
  for (const auto& [name, value] : counts) EXPECT_EQ(Field(o.summary, name), value) << name;
}


// The lines of a run with every path `from` in them put as `to`.
std::string Renamed(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// A raw image longer than one read, with finds on both sides of the reads'
// edges and one that runs into the next sector's sync field there: read from a
// pipe, a FIFO or standard input, it gives the lines the file gives, under the
// name it was given by.
TEST_F(Image, AStreamGivesTheLinesTheFileGives) {
  std::vector<uint8_t> raw = RawFromCooked(RandomBytes(300 * 2048, 11));
  // A read takes 111 raw sectors: 110 and 111 sit on either side of the first edge.
  for (const auto& [sector, q] : std::vector<std::pair<size_t, int>>{{3, 100}, {110, 2345}, {111, 5}, {221, 2340}, {299, 2000}})
    PlantRaw(raw, sector, q);
  WriteFile(dir / "disc.bin", raw);
  const ChildRun file = RunScannerChild(VELTRANE_SCAN, {"--image", "disc.bin"}, dir.path());
  ASSERT_EQ(file.status, 1) << file.out << file.err;
  ASSERT_GE(std::count(file.out.begin(), file.out.end(), '\n'), 5) << file.out;
  const std::string path = dir / "disc.bin";
  const struct {
    const char* shell;  // $0 is the scanner
    std::string name;   // in the lines
  } cases[] = {
      {"cat disc.bin | exec \"$0\" --image -", "-"},
      {"cat disc.bin | exec \"$0\" --image /dev/stdin", "/dev/stdin"},
      {"exec \"$0\" --image - < disc.bin", "-"},  // standard input that is a file
  };
  for (const auto& c : cases) {
    const ChildRun run = RunScannerChild("/bin/bash", {"-c", c.shell, VELTRANE_SCAN}, dir.path());
    EXPECT_EQ(run.status, 1) << c.shell << run.err;
    EXPECT_EQ(run.out, Renamed(file.out, "\"" + path + "\"", "\"" + c.name + "\"")) << c.shell;
  }
  const ChildRun fd = RunScannerChild("/bin/bash", {"-c", "exec \"$0\" --image <(cat disc.bin)", VELTRANE_SCAN}, dir.path());
  EXPECT_EQ(fd.status, 1) << fd.err;
  EXPECT_EQ(std::count(fd.out.begin(), fd.out.end(), '\n'), std::count(file.out.begin(), file.out.end(), '\n')) << fd.out;

  // A FIFO the writer opens only once the scan waits on it.
  const std::string fifo = dir / "disc.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ChildRun fromFifo = RunScannerChild(VELTRANE_SCAN, {"--image", "disc.fifo"}, dir.path(), {},
                                            std::chrono::seconds(60), ChildStderr::Pipe, [&](pid_t pid) {
                                              ASSERT_TRUE(WaitUntilHolding(pid, fifo));
                                              std::ofstream(fifo, std::ios::binary)
                                                  .write(reinterpret_cast<const char*>(raw.data()),
                                                         static_cast<std::streamsize>(raw.size()));
                                            });
  EXPECT_EQ(fromFifo.status, 1) << fromFifo.err;
  EXPECT_EQ(fromFifo.out, Renamed(file.out, path, fifo));
}

// A stream is judged at its end as a file of its size is: clean only when it
// held whole sectors and nothing was found; a device that is no file is said to
// be one; a stop while the scan waits for a writer is a stop, never a clean end.
TEST_F(Image, AStreamIsJudgedAtItsEndAndAStopIsNoCleanEnd) {
  std::vector<uint8_t> raw = RawFromCooked(std::vector<uint8_t>(4 * 2048, 0));
  WriteFile(dir / "clean.bin", raw);
  raw.resize(raw.size() - 100);
  PlantRaw(raw, 1, 400);
  WriteFile(dir / "cut.bin", raw);
  WriteFile(dir / "clean.iso", std::vector<uint8_t>(3 * 2048, 0));
  WriteFile(dir / "empty", {});
  const struct {
    const char* shell;
    int status;
    std::string said;  // in standard output
  } cases[] = {
      {"exec \"$0\" --image - < clean.bin", 0, "File \"-\": OK"},
      {"cat clean.bin | exec \"$0\" --image -", 0, "File \"-\": OK"},
      {"cat clean.iso | exec \"$0\" --image -", 0, "File \"-\": OK"},
      {"cat cut.bin | exec \"$0\" --image -", 2, "its size, 9308 bytes, is no whole number of 2352-byte sectors"},
      {"head -c 5000 clean.iso | exec \"$0\" --image -", 2, "its size, 5000 bytes, is no whole number of 2048-byte sectors"},
      {"cat empty | exec \"$0\" --image -", 2, "Couldn't check file \"-\": it holds no sector"},
      {"head -c 5 clean.bin | exec \"$0\" --image -", 2, "its size, 5 bytes"},
      {"exec \"$0\" --image /dev/null", 2, "Couldn't check file \"/dev/null\": it is a character device, not a file"},
  };
  for (const auto& c : cases) {
    const ChildRun run = RunScannerChild("/bin/bash", {"-c", c.shell, VELTRANE_SCAN}, dir.path());
    EXPECT_EQ(run.status, c.status) << c.shell << run.out << run.err;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << c.shell << "\n" << run.out;
    if (c.status != 0) {
      EXPECT_EQ(run.out.find(": OK"), std::string::npos) << c.shell << run.out;
    }
  }
  // The find before the cut stands.
  const ChildRun cut = RunScannerChild("/bin/bash", {"-c", "cat cut.bin | exec \"$0\" --image -", VELTRANE_SCAN}, dir.path());
  EXPECT_NE(cut.out.find("LBA 1, sector byte 400"), std::string::npos) << cut.out;

  const std::string fifo = dir / "never.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ChildRun stopped = RunScannerChild(VELTRANE_SCAN, {"--image", "never.fifo"}, dir.path(), {},
                                           std::chrono::seconds(60), ChildStderr::Pipe, [&](pid_t pid) {
                                             ASSERT_TRUE(WaitUntilHolding(pid, fifo));
                                             ::kill(pid, SIGINT);
                                           });
  EXPECT_EQ(stopped.status, 130) << stopped.out << stopped.err;
  EXPECT_EQ(stopped.out, "");
  EXPECT_NE(stopped.err.find("Scan stopped before \"" + fifo + "\" was checked to its end, at position 0"),
            std::string::npos)
      << stopped.err;
}


// A block device (a disc in its drive; here a loop device, where the test may
// make one) is read at offsets to its real end, as an image and as a PATH.
TEST_F(Image, ABlockDeviceIsReadAsAFile) {
  // 32 raw sectors: a loop device's size is whole 512-byte blocks.
  std::vector<uint8_t> raw = RawFromCooked(RandomBytes(32 * 2048, 5));
  PlantRaw(raw, 7, 900);
  WriteFile(dir / "disc.bin", raw);
  std::string device;
  if (FILE* p = ::popen(("losetup -f --show '" + dir / "disc.bin" + "' 2>/dev/null").c_str(), "r")) {
    char line[256] = {};
    if (std::fgets(line, sizeof line, p) != nullptr) device = line;
    ::pclose(p);
  }
  if (!device.empty() && device.back() == '\n') device.pop_back();
  if (device.empty()) GTEST_SKIP() << "no loop device can be made here";
  struct Detach {
    std::string device;
    ~Detach() { std::system(("losetup -d " + device).c_str()); }
  } detach{device};
  // As an image it has a find; as a PATH (plain data) it is clean, all 75,264 bytes of it.
  const ChildRun file = RunScannerChild(VELTRANE_SCAN, {"--image", "disc.bin"}, dir.path());
  const ChildRun image = RunScannerChild(VELTRANE_SCAN, {"--image", device}, dir.path());
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(image.status, 1) << image.err;
  EXPECT_EQ(image.out, Renamed(file.out, dir / "disc.bin", device));
  const ChildRun path = RunScannerChild(VELTRANE_SCAN, {"--json", device}, dir.path());
  EXPECT_EQ(path.status, 0) << path.err;
  EXPECT_NE(path.out.find("\"bytes\":75264,"), std::string::npos) << path.out;
}



std::vector<std::string> LinesWith(const std::string& path, int workers, ImageOutcome expected) {
  RecordingView view;
  EXPECT_EQ(ScanImage(path, view, nullptr, nullptr, workers), expected) << workers << " workers";
  return view.Lines();
}

// Several threads check the chunks of one image at once: the lines are those
// one thread gives, whatever lies at the chunks' edges, wherever the cap falls
// and wherever a read fails.
TEST_F(Image, ChunksCheckedAtOnceGiveTheLinesOfOneAfterAnother) {
  constexpr size_t PerChunk = 111;  // raw sectors a read takes
  const std::vector<uint8_t> random = RawFromCooked(RandomBytes(1000 * 2048, 21));
  std::vector<uint8_t> edges = random;
  for (size_t c = 1; c * PerChunk < 1000; ++c) {
    PlantRaw(edges, c * PerChunk - 1, 2341);  // ends in the next chunk's first sync field
    PlantRaw(edges, c * PerChunk, 16);
  }
  edges[500 * RawSectorSize + 3] ^= 1;  // and a sector without its sync field
  WriteFile(dir / "edges.bin", edges);
  // 100 finds over chunks 0 and 3; and 101 there with one more in chunk 7,
  // which is being checked while the 101st caps the file.
  for (const int total : {100, 101}) {
    std::vector<uint8_t> many = random;
    for (int i = 0; i < total; ++i) PlantRaw(many, i < 60 ? i : 3 * PerChunk + (i - 60), 1000);
    if (total == 101) PlantRaw(many, 800, 1000);
    WriteFile(dir / ("many" + std::to_string(total) + ".bin"), many);
  }
  const struct {
    std::string file;
    ImageOutcome outcome;
    size_t lines;
  } cases[] = {
      {"edges.bin", ImageOutcome::Found, 2 * 9 + 1},
      {"many100.bin", ImageOutcome::Found, 100},
      {"many101.bin", ImageOutcome::Found, 101},  // the last says there were more
  };
  for (const auto& c : cases) {
    const std::vector<std::string> alone = LinesWith(dir / c.file, 1, c.outcome);
    ASSERT_EQ(alone.size(), c.lines) << c.file << ::testing::PrintToString(alone);
    for (const int workers : {2, 3, 8}) EXPECT_EQ(LinesWith(dir / c.file, workers, c.outcome), alone) << c.file;
  }
  EXPECT_EQ(LinesWith(dir / "many101.bin", 1, ImageOutcome::Found).back(),
            ResultLine(TooManySignaturesResult(dir / "many101.bin")));

  // A read that fails in chunk 5: the finds in front of it (both of edges 1 to
  // 4, the first of edge 5, the sector without its sync field), then the
  // file's failure.
  FaultyFiles failing(static_cast<int64_t>(5 * PerChunk + 3) * RawSectorSize);
  const FilesInPlace inPlace(failing);
  const std::vector<std::string> alone = LinesWith(dir / "edges.bin", 1, ImageOutcome::Failed);
  ASSERT_EQ(alone.size(), 2 * 4 + 1 + 1 + 1) << ::testing::PrintToString(alone);
  EXPECT_EQ(alone.back(), UnreadableFileLine(dir / "edges.bin"));
  for (const int workers : {2, 3, 8}) EXPECT_EQ(LinesWith(dir / "edges.bin", workers, ImageOutcome::Failed), alone);
}

}  // namespace
