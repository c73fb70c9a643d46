// The ISO 9660 reader on images written byte by byte: every kind of extent, the
// three naming rules, what a sector of no file is, and damage it must survive.
// Portable: runs under Wine too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "IsoBuilder.h"
#include "RecordingView.h"
#include "TestSupport.h"
#include "engine/SectorBuilder.h"
#include "image/ImageScan.h"
#include "image/iso9660/VolumeMap.h"

namespace {

using namespace testing_support;
using iso9660::SectorUse;

iso9660::VolumeMap Read(const IsoImage& image, int64_t maxEntries = 2'000'000) {
  MemorySectors source(image.bytes);
  iso9660::VolumeLimits limits;
  limits.imageSectors = static_cast<int64_t>(image.bytes.size() / 2048);
  limits.maxEntries = maxEntries;
  return iso9660::ReadVolume(source, 0, limits);
}

// Root at 20, a subdirectory at 21; files from 24 on: one of three sectors with a
// second name, one of two extents, one interleaved (two sectors on, one off).
// `names` gives each entry its system use bytes (Rock Ridge), `su` the root's.
struct Layout {
  std::string rootSu, a, b, sub, multi1, multi2, inter, c, loop;
};

IsoImage Standard(const Layout& l = {}) {
  IsoImage image(40);
  image.Descriptor(16, 1, 20, 2048, 18, 10);
  image.Terminator(17);
  image.Directory(20, 1, 20,
                  {{"A.DAT;1", 24, 3 * 2048, 0, 0, 0, l.a},
                   {"B.DAT;1", 24, 3 * 2048, 0, 0, 0, l.b},
                   {"EMPTY.TXT;1", 0, 0},
                   {"INTER.BIN;1", 31, 4 * 2048, 0, 2, 1, l.inter},
                   {"MULTI.BIN;1", 27, 2048, 0x80, 0, 0, l.multi1},
                   {"MULTI.BIN;1", 30, 1000, 0, 0, 0, l.multi2},
                   {"README.;1", 19, 100},  // a name without extension: its dot goes with the version
                   {"SUB", 21, 2048, 0x02, 0, 0, l.sub}},
                  l.rootSu);
  // A directory that lists its parent and itself again: the walk must end.
  image.Directory(21, 1, 20,
                  {{"C.DAT;1", 36, 2048, 0, 0, 0, l.c}, {"LOOP", 20, 2048, 0x02, 0, 0, l.loop}, {"SELF", 21, 2048, 0x02}});
  return image;
}

struct Expect {
  int64_t lba;
  std::string what;  // a path, or what the sector is
  int64_t offset;
  int32_t moreNames;
};

void ExpectOwners(const iso9660::VolumeMap& volume, const std::vector<Expect>& table) {
  ASSERT_EQ(volume.state, iso9660::VolumeMap::State::Read) << volume.problem;
  for (const Expect& e : table) {
    const iso9660::SectorOwner o = volume.map.Find(e.lba);
    const std::string what = o.use == SectorUse::File ? o.path : iso9660::SectorUseName(o.use);
    EXPECT_EQ(what, e.what) << "LBA " << e.lba;
    if (o.use == SectorUse::File) {
      EXPECT_EQ(o.sectorOffset, e.offset) << "LBA " << e.lba;
      EXPECT_EQ(o.moreNames, e.moreNames) << "LBA " << e.lba;
    }
  }
}

// Every sector of the standard image, by the names `a`, `sub/c`, ... give.
std::vector<Expect> StandardOwners(const std::string& a, const std::string& multi, const std::string& inter,
                                   const std::string& subC) {
  return {{0, "system area", 0, 0},   {15, "system area", 0, 0}, {16, "volume descriptor", 0, 0},
          {17, "volume descriptor", 0, 0}, {18, "path table", 0, 0}, {19, "README", 0, 0},
          {20, "directory", 0, 0},     {21, "directory", 0, 0},   {23, "free space", 0, 0},
          {24, a, 0, 1},               {25, a, 2048, 1},          {26, a, 4096, 1},
          {27, multi, 0, 0},           {28, "free space", 0, 0},  {29, "free space", 0, 0},
          {30, multi, 2048, 0},        {31, inter, 0, 0},         {32, inter, 2048, 0},
          {33, "free space", 0, 0},    {34, inter, 4096, 0},      {35, inter, 6144, 0},
          {36, subC, 0, 0},            {37, "free space", 0, 0},  {39, "free space", 0, 0},
          {-1, "free space", 0, 0},    {40, "free space", 0, 0}};
}

TEST(IsoVolume, PlainNamesEveryExtentAndWhatEachOtherSectorIs) {
  ExpectOwners(Read(Standard()), StandardOwners("A.DAT", "MULTI.BIN", "INTER.BIN", "SUB/C.DAT"));
}

TEST(IsoVolume, RockRidgeNamesAfterAnXaRecordAndThroughAContinuationArea) {
  Layout l;
  // As an XA disc with Rock Ridge writes them: the XA record first, then the entries.
  const std::string xa = XaRecord(false);
  l.rootSu = xa + SpEntry();
  l.a = xa + NmEntry("alpha file.dat");
  l.b = xa + NmEntry("beta");
  l.sub = xa + NmEntry("Süb dir");
  l.multi1 = xa + NmEntry("multi");
  l.multi2 = xa + NmEntry("multi");
  l.inter = xa + NmEntry("inter");
  // A name in two NM entries, the second in a continuation area in sector 38.
  l.c = xa + NmEntry("gamma-", true) + CeEntry(38, 100, 20);
  IsoImage image = Standard(l);
  const std::string rest = NmEntry("continued.dat");
  std::memcpy(image.Sector(38) + 100, rest.data(), rest.size());
  std::vector<Expect> table = StandardOwners("alpha file.dat", "multi", "inter", "Süb dir/gamma-continued.dat");
  table.push_back({38, "directory", 0, 0});  // the continuation area
  ExpectOwners(Read(image), table);
}

TEST(IsoVolume, JolietNamesInUtf8FromTheirOwnTree) {
  IsoImage image = Standard();
  // A Joliet tree beside the plain one, over the same files; its directory at 22.
  image.Descriptor(17, 2, 22, 2048);
  image.Terminator(18);
  const auto ucs2 = [](const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
    return out;
  };
  image.Directory(22, 1, 22,
                  {{ucs2(u"\u00e4lpha \U0001F600.dat;1"), 24, 3 * 2048},
                   {ucs2(u"multi.bin;1"), 27, 2048, 0x80},
                   {ucs2(u"multi.bin;1"), 30, 1000},
                   {ucs2(u"a;b"), 31, 4 * 2048, 0, 2, 1}});
  const iso9660::VolumeMap volume = Read(image);
  // SUB/C.DAT and README are hidden from it: they keep their plain names.
  std::vector<Expect> table = {{22, "directory", 0, 0}, {21, "directory", 0, 0}, {18, "volume descriptor", 0, 0},
                               {24, "\xc3\xa4lpha \xf0\x9f\x98\x80.dat", 0, 0}, {30, "multi.bin", 2048, 0},
                               {32, "a;b", 2048, 0}, {36, "SUB/C.DAT", 0, 0}, {19, "README", 0, 0}};
  ExpectOwners(volume, table);
}

// Rock Ridge moves a deep directory into rr_moved, marks it there with RE and
// leaves a CL entry where it belongs: it is named where it belongs, even when
// rr_moved comes first.
TEST(IsoVolume, MovedDirectoriesAreNamedWhereTheyBelong) {
  IsoImage image(40);
  image.Descriptor(16, 1, 20, 2048);
  image.Terminator(17);
  image.Directory(20, 1, 20,
                  {{"RR_MOVED", 22, 2048, 0x02, 0, 0, NmEntry("rr_moved")}, {"A", 21, 2048, 0x02, 0, 0, NmEntry("a")}},
                  SpEntry());
  image.Directory(21, 1, 20, {{"DEEP", 0, 0, 0, 0, 0, NmEntry("deep") + SuEntry("CL", Both32(23))}});
  image.Directory(22, 1, 20, {{"DEEP", 23, 2048, 0x02, 0, 0, NmEntry("deep") + SuEntry("RE", "")}});
  image.Directory(23, 1, 22, {{"F.DAT;1", 30, 2048, 0, 0, 0, NmEntry("f.dat")}});
  ExpectOwners(Read(image), {{30, "a/deep/f.dat", 0, 0}, {23, "directory", 0, 0}, {22, "directory", 0, 0}});
}

TEST(IsoVolume, Form2FilesCount2324BytesASector) {
  IsoImage image = Standard();
  image.Directory(21, 1, 20, {{"VIDEO.DAT;1", 36, 3 * 2048, 0, 0, 0, XaRecord(true)}});
  // Sectors 36 to 38; the root's other files are as before.
  ExpectOwners(Read(image), {{36, "SUB/VIDEO.DAT", 0, 0}, {38, "SUB/VIDEO.DAT", 2 * 2324, 0}, {39, "free space", 0, 0},
                             {27, "MULTI.BIN", 0, 0}});
}

TEST(IsoVolume, ImagesWithoutIso9660AreNotRead) {
  IsoImage none(20);
  IsoImage udf(20);
  std::memcpy(udf.Sector(16) + 1, "BEA01", 5);
  std::memcpy(udf.Sector(17) + 1, "NSR02", 5);
  std::memcpy(udf.Sector(18) + 1, "TEA01", 5);
  for (const IsoImage* image : {&none, &udf}) EXPECT_EQ(Read(*image).state, iso9660::VolumeMap::State::NotIso);
  IsoImage shortImage(10);
  EXPECT_EQ(Read(shortImage).state, iso9660::VolumeMap::State::NotIso);
}

// Damage is said, never crashed on, looped in or read past; the reads stay
// within a small multiple of the image's sectors.
TEST(IsoVolume, DamagedDirectoriesAreSaidWithinBoundedWork) {
  struct Case {
    const char* what;
    void (*damage)(IsoImage&);
    const char* problem;
  };
  const Case cases[] = {
      {"a record past its directory's end",
       [](IsoImage& i) { i.Directory(20, 1, 20, {{"SUB", 21, 100, 0x02}}); },
       "a directory record runs past the end of its sector or directory at LBA 21"},
      {"a record too short for its name", [](IsoImage& i) { i.Sector(21)[34 * 2 + 32] = 200; },
       "a directory record runs past the end of its sector or directory at LBA 21"},
      {"a directory past the image's end",
       [](IsoImage& i) { i.Directory(20, 1, 20, {{"FAR", 1000, 2048, 0x02}}); },
       "a directory sector at LBA 1000 is not in the image"},
      {"a directory longer than the image",
       [](IsoImage& i) { i.Directory(20, 1, 20, {{"HUGE", 21, 0xFFFFF800u, 0x02}}); },
       "its directories need more sectors than the image holds"},
      {"a loop of continuation areas",
       [](IsoImage& i) {
         i.Directory(20, 1, 20, {{"A.DAT;1", 24, 2048, 0, 0, 0, CeEntry(38, 0, 28)}}, SpEntry());
         const std::string again = CeEntry(38, 0, 28);
         std::memcpy(i.Sector(38), again.data(), again.size());
       },
       "more than 32 continuation areas for one directory record, in the directory at LBA 20"},
      {"a continuation area past its sector",
       [](IsoImage& i) { i.Directory(20, 1, 20, {{"A.DAT;1", 24, 2048, 0, 0, 0, CeEntry(38, 2000, 100)}}, SpEntry()); },
       "a continuation area at LBA 38 runs past its sector, in the directory at LBA 20"},
      {"a block size not 2048", [](IsoImage& i) { i.Sector(16)[129] = 2; }, "its logical blocks are of 512 bytes"},
      {"no primary descriptor", [](IsoImage& i) { i.Sector(16)[0] = 2; }, "it has no primary volume descriptor"},
      {"a damaged root record", [](IsoImage& i) { i.Sector(16)[156] = 10; },
       "the primary volume descriptor's root record is damaged at LBA 16"},
      {"a moved directory elsewhere",
       [](IsoImage& i) {
         i.Directory(20, 1, 20, {{"MOVED", 0, 0, 0, 0, 0, SuEntry("CL", Both32(37))}}, SpEntry());
       },
       "a moved directory at LBA 37 does not open with its own record"},
  };
  for (const Case& c : cases) {
    IsoImage image = Standard();
    c.damage(image);
    MemorySectors source(image.bytes);
    iso9660::VolumeLimits limits;
    limits.imageSectors = 40;
    const iso9660::VolumeMap volume = iso9660::ReadVolume(source, 0, limits);
    EXPECT_EQ(volume.state, iso9660::VolumeMap::State::Damaged) << c.what;
    EXPECT_NE(volume.problem.find(c.problem), std::string::npos) << c.what << ": " << volume.problem;
    EXPECT_LE(source.reads, 200) << c.what;
  }
}

// A supplementary descriptor whose root record is damaged is passed over, and a
// path table said to be huge does not hide the files it reaches over.
TEST(IsoVolume, OddDescriptorsLeaveTheFilesNamed) {
  IsoImage image = Standard();
  image.Descriptor(17, 2, 22, 2048);
  image.Terminator(18);
  image.Sector(17)[156] = 200;  // a root record longer than its place
  for (int i = 0; i < 4; ++i) image.Sector(16)[132 + i] = 0xFF;  // 4 GiB of path table from LBA 18
  ExpectOwners(Read(image), {{18, "volume descriptor", 0, 0}, {19, "README", 0, 0}, {23, "path table", 0, 0},
                             {24, "A.DAT", 0, 1}, {36, "SUB/C.DAT", 0, 0}});
}

// Every record may chain continuation areas within the bound of one record, yet
// not all of them: the reads stay in proportion to the entries and sectors.
TEST(IsoVolume, ContinuationChainsAreBoundedInAll) {
  IsoImage image(40);
  image.Descriptor(16, 1, 20, 3 * 2048);
  image.Terminator(17);
  // Sector 30: twenty areas of 28 bytes, each a CE entry that points at the next.
  for (uint32_t k = 0; k < 20; ++k) {
    const std::string ce = CeEntry(30, 28 * (k + 1), k + 1 < 20 ? 28 : 0);
    std::memcpy(image.Sector(30) + 28 * k, ce.data(), ce.size());
  }
  std::vector<IsoEntry> entries;
  for (int i = 0; i < 60; ++i)
    entries.push_back({"F" + std::to_string(100 + i) + ".DAT;1", 31, 2048, 0, 0, 0, CeEntry(30, 0, 28)});
  image.Directory(20, 3, 20, entries, SpEntry());
  MemorySectors source(image.bytes);
  iso9660::VolumeLimits limits;
  limits.imageSectors = 40;
  const iso9660::VolumeMap volume = iso9660::ReadVolume(source, 0, limits);
  EXPECT_EQ(volume.state, iso9660::VolumeMap::State::Damaged);
  EXPECT_EQ(volume.problem, "its Rock Ridge continuation areas are more than twice its entries and sectors");
  EXPECT_LE(source.reads, 2 * (62 + 40) + 20 + 10);
  // A chain of one area each is no damage, and its sector is a directory's.
  for (IsoEntry& e : entries) e.systemUse = CeEntry(30, 19 * 28, 0);
  image.Directory(20, 3, 20, entries, SpEntry());
  ExpectOwners(Read(image), {{30, "directory", 0, 0}, {31, "F100.DAT", 0, 59}});
}

TEST(IsoVolume, AFileExtentPastTheEndIsMappedWithoutAnyRead) {
  IsoImage image = Standard();
  image.Directory(21, 1, 20, {{"HUGE.BIN;1", 36, 0xFFFFFFFFu}});
  const iso9660::VolumeMap volume = Read(image);
  ExpectOwners(volume, {{36, "SUB/HUGE.BIN", 0, 0}, {39, "SUB/HUGE.BIN", 3 * 2048, 0},
                        {36 + 2097151, "SUB/HUGE.BIN", int64_t{2097151} * 2048, 0}, {36 + 2097152, "free space", 0, 0},
                        {27, "MULTI.BIN", 0, 0}});
}

// A directory of a million entries: read whole, its memory a few dozen bytes a
// file beside the names; with a lower limit, said and left.
TEST(IsoVolume, AMillionEntriesAreReadWithinTheMemoryBoundOrRefusedByTheLimit) {
  constexpr uint32_t Files = 1'000'000;
  constexpr uint32_t PerSector = 2048 / 44;  // records of 44 bytes: 33 + "F0000000;1" + padding
  constexpr uint32_t Sectors = (Files + 2) / PerSector + 1;
  IsoImage image(21 + Sectors);
  image.Descriptor(16, 1, 20, Sectors * 2048);
  image.Terminator(17);
  // Written a record at a time: a million entries held at once would be slow
  // under Wine's heap checks.
  size_t at = image.StartDirectory(20, Sectors, 20);
  char id[16];
  for (uint32_t i = 0; i < Files; ++i) {
    std::snprintf(id, sizeof id, "F%07u;1", i);
    // Far past the image's end: files are mapped, never read.
    at = image.Append(20, Sectors, at, {id, 100'000 + i, 2048});
  }
  const iso9660::VolumeMap volume = Read(image);
  ASSERT_EQ(volume.state, iso9660::VolumeMap::State::Read) << volume.problem;
  ExpectOwners(volume, {{100'000, "F0000000", 0, 0}, {100'000 + Files - 1, "F0999999", 0, 0},
                        {100'000 + Files, "free space", 0, 0}, {20 + Sectors - 1, "directory", 0, 0}});
  // The names here are 8 bytes; the rest is the map's own, about 70 bytes a file.
  EXPECT_LE(volume.map.BytesHeld(), size_t{Files} * (72 + 8)) << volume.map.BytesHeld() / Files << " bytes a file";
  MemorySectors source(image.bytes);
  iso9660::VolumeLimits limits;
  limits.imageSectors = static_cast<int64_t>(image.bytes.size() / 2048);
  limits.maxEntries = 1000;
  const iso9660::VolumeMap limited = iso9660::ReadVolume(source, 0, limits);
  EXPECT_EQ(limited.state, iso9660::VolumeMap::State::Damaged);
  EXPECT_EQ(limited.problem, "it has more than 1000 directory entries");
  EXPECT_LE(source.reads, 1000 / PerSector + 8);  // it stopped there
}

// ---- Through the image scan ----

// Raw Mode 2 sectors of `image`: Form 2 where `form2` says so, Form 1 elsewhere;
// no EDC or parity, which the names do not need.
std::vector<uint8_t> RawMode2(const IsoImage& image, uint32_t form2From, uint32_t form2To) {
  const size_t sectors = image.bytes.size() / 2048;
  std::vector<uint8_t> raw(sectors * RawSectorSize, 0);
  for (size_t s = 0; s < sectors; ++s) {
    uint8_t* sector = raw.data() + s * RawSectorSize;
    WriteSyncField(sector);
    WriteSectorHeader(sector, static_cast<int64_t>(s), 2);
    const bool form2 = s >= form2From && s < form2To;
    sector[18] = sector[22] = form2 ? 0x20 : 0x08;
    std::memcpy(sector + 24, image.bytes.data() + s * 2048, 2048);
  }
  return raw;
}

void PlantAt(std::vector<uint8_t>& raw, size_t sector, int q) {
  for (int i = 0; i < SyncLength; ++i)
    raw[sector * RawSectorSize + static_cast<size_t>(q + i)] =
        static_cast<uint8_t>(SyncPattern[i] ^ ScramblerSequence[q + i - SyncLength]);
}

TEST(IsoVolume, FindsInARawMode2ImageNameTheirFileAndOffset) {
  IsoImage image = Standard();
  image.Directory(21, 1, 20, {{"VIDEO.DAT;1", 36, 3 * 2048, 0, 0, 0, XaRecord(true)}});
  std::vector<uint8_t> raw = RawMode2(image, 36, 39);
  PlantAt(raw, 38, 24 + 2200);  // Form 2 user data past 2048
  PlantAt(raw, 37, 16);         // the subheader: the sector's first user-data byte
  PlantAt(raw, 30, 24 + 100);   // the second extent of MULTI.BIN
  PlantAt(raw, 20, 500);        // the root directory
  raw[35 * RawSectorSize + 3] = 0;  // a sync field lost in INTER.BIN's last sector
  ScratchDir dir;
  WriteFile(dir / "video.bin", raw);
  RecordingView view;
  EXPECT_EQ(ScanImage(dir / "video.bin", view, nullptr), ImageOutcome::Found);
  const std::vector<ScanResult> results = view.Results();
  ASSERT_EQ(results.size(), 5u) << ::testing::PrintToString(view.Lines());
  EXPECT_EQ(results[0].lba, 20);
  EXPECT_EQ(results[0].sectorUse, "directory");
  EXPECT_EQ(results[1].fileInImage, "MULTI.BIN");
  EXPECT_EQ(results[1].offsetInFile, 2048 + 100);
  EXPECT_EQ(results[2].kind, ScanResult::Kind::MissingSync);
  EXPECT_EQ(results[2].fileInImage, "INTER.BIN");
  EXPECT_EQ(results[2].offsetInFile, 3 * 2048);
  EXPECT_EQ(results[3].fileInImage, "SUB/VIDEO.DAT");
  EXPECT_EQ(results[3].area, "subheader");
  EXPECT_EQ(results[3].offsetInFile, 2324);
  EXPECT_EQ(results[4].fileInImage, "SUB/VIDEO.DAT");
  EXPECT_EQ(results[4].offsetInFile, 2 * 2324 + 2200);
  EXPECT_EQ(view.Lines()[4], "Warning! Sync signature was found at position " +
                                 std::to_string(38 * RawSectorSize + 24 + 2200) + "  in file \"" + (dir / "video.bin") +
                                 "\". Mode: Mode 2 Form 2, LBA 38, sector byte 2224 (user data), in \"SUB/VIDEO.DAT\" "
                                 "at offset 6848");
}

// Each data track of a sheet is read as the volume that starts at its INDEX 01,
// with the disc's addresses: here one at 0 and one at 40, in one BIN.
TEST(IsoVolume, EachDataTrackOfASheetNamesFromItsOwnVolume) {
  IsoImage image(80);
  IsoImage first = Standard();
  std::copy(first.bytes.begin(), first.bytes.end(), image.bytes.begin());
  image.Descriptor(56, 1, 60, 2048);
  image.Terminator(57);
  image.Directory(60, 1, 60, {{"SECOND.DAT;1", 70, 2048}});
  Plant(image.bytes, 24 * 2048 + 10, ScrambleOffset(Mode1) + 10);
  Plant(image.bytes, 70 * 2048 + 10, ScrambleOffset(Mode1) + 10);
  Plant(image.bytes, 26 * 2048 + 10, ScrambleOffset(Mode1) + 10);  // the first volume's again
  std::vector<uint8_t> raw(80 * RawSectorSize);
  for (size_t s = 0; s < 80; ++s)
    BuildMode1Sector(raw.data() + s * RawSectorSize, image.bytes.data() + s * 2048, static_cast<int64_t>(s));
  ScratchDir dir;
  WriteFile(dir / "two.bin", raw);
  std::ofstream(dir / "two.cue") << "FILE \"two.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                    "  TRACK 02 MODE1/2352\n    INDEX 01 00:00:40\n";
  RecordingView view;
  ScanImage(dir / "two.cue", view, nullptr);
  std::vector<std::string> names;
  for (const ScanResult& r : view.Results())
    if (r.kind == ScanResult::Kind::Signature) names.push_back(r.fileInImage + "@" + std::to_string(r.lba));
  EXPECT_EQ(names, (std::vector<std::string>{"A.DAT@24", "A.DAT@26", "SECOND.DAT@70"}));
}

// A find whose file cannot be told is still reported, with why, and the scan goes on.
TEST(IsoVolume, ADamagedDirectoryLeavesFindsUnnamedWithANote) {
  IsoImage image = Standard();
  image.Sector(21)[34 * 2 + 32] = 200;  // a name longer than its record
  Plant(image.bytes, 24 * 2048 + 10, ScrambleOffset(Mode1) + 10);
  Plant(image.bytes, 36 * 2048 + 10, ScrambleOffset(Mode1) + 10);
  ScratchDir dir;
  WriteFile(dir / "damaged.iso", image.bytes);
  RecordingView view;
  EXPECT_EQ(ScanImage(dir / "damaged.iso", view, nullptr), ImageOutcome::Found);
  const std::vector<std::string> lines = view.Lines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  for (const std::string& line : lines)
    EXPECT_NE(line.find("(user data); its file is unknown: the image's ISO 9660 directory cannot be read: a directory "
                        "record runs past the end of its sector or directory at LBA 21"),
              std::string::npos)
        << line;
}

}  // namespace
