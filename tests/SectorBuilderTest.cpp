#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/SectorBuilder.h"
#include "engine/SignatureTable.h"

namespace {

using Sector = std::array<uint8_t, RawSectorSize>;

std::vector<uint8_t> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ---- A decoder written apart from the builder: bit by bit, no tables ----

uint8_t GfMul(uint8_t a, uint8_t b) {
  unsigned product = 0;
  unsigned x = a;
  for (int bit = 0; bit < 8; ++bit) {
    if ((b >> bit) & 1) product ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  return static_cast<uint8_t>(product);
}

// Both syndromes of c_0..c_(n-1): sum c_i and sum alpha^(n-1-i) c_i, the latter by
// Horner. Zero and zero for a codeword.
std::pair<uint8_t, uint8_t> Syndromes(const std::vector<uint8_t>& c) {
  uint8_t s0 = 0, s1 = 0;
  for (uint8_t byte : c) {
    s0 ^= byte;
    s1 = static_cast<uint8_t>(GfMul(s1, 2) ^ byte);
  }
  return {s0, s1};
}

// Indices of the codewords whose syndromes are not both zero.
std::vector<int> Failing(const std::vector<std::vector<uint8_t>>& words) {
  std::vector<int> bad;
  for (size_t i = 0; i < words.size(); ++i) {
    const auto [s0, s1] = Syndromes(words[i]);
    if (s0 != 0 || s1 != 0) bad.push_back(static_cast<int>(i));
  }
  return bad;
}

std::vector<std::vector<uint8_t>> PCodewords(const Sector& s) {
  std::vector<std::vector<uint8_t>> words;
  for (int m = 0; m < 86; ++m) {
    std::vector<uint8_t> c;
    for (int k = 0; k < 24; ++k) c.push_back(s[12 + m + 86 * k]);
    c.push_back(s[2076 + m]);
    c.push_back(s[2076 + 86 + m]);
    words.push_back(c);
  }
  return words;
}

std::vector<std::vector<uint8_t>> QCodewords(const Sector& s) {
  std::vector<std::vector<uint8_t>> words;
  for (int m = 0; m < 52; ++m) {
    std::vector<uint8_t> c;
    int i = 86 * (m / 2) + (m % 2);
    for (int k = 0; k < 43; ++k, i = (i + 88) % 2236) c.push_back(s[12 + i]);
    c.push_back(s[2248 + m]);
    c.push_back(s[2248 + 52 + m]);
    words.push_back(c);
  }
  return words;
}

uint32_t EdcBitwise(const uint8_t* p, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ ((crc & 1u) ? 0xD8018001u : 0u);
  }
  return crc;
}

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// ---- Every build of the EDC and the ECC the processor runs ----

struct Build {
  const char* id;
  const char* name;
  EdcKind edc;
  EccKind ecc;
};

// Each EDC build with each ECC build would add nothing: the two are independent
// and a sector needs both, so each row pairs one of each, and every build is in a row.
const Build builds[] = {
    {"Portable", "portable", EdcKind::Portable, EccKind::Portable},
    {"ClmulAvx2", "pclmul + AVX2", EdcKind::Clmul, EccKind::Avx2},
    {"VpclmulGfni", "vpclmulqdq + GFNI", EdcKind::Vpclmul, EccKind::Gfni},
    {"Vpclmul512Avx512Gfni", "512-bit vpclmulqdq + AVX-512 GFNI", EdcKind::Vpclmul512, EccKind::Avx512Gfni},
};

// Each test runs with each pair of builds this processor has; which builds it
// has is checked in CpuDispatchTest.cpp, so a skip here is no gap.
class SectorBuilds : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (!SelectEdcForTesting(GetParam().edc) || !SelectEccForTesting(GetParam().ecc))
      GTEST_SKIP() << GetParam().name << ": not available on this processor or build";
  }
  // Back to the builds a scan would choose.
  void TearDown() override {
    SelectEdcForTesting(DefaultEdcKind());
    SelectEccForTesting(DefaultEccKind());
  }
};

// ---- The reference image written by other disc software ----

TEST_P(SectorBuilds, RebuildsEveryMode1SectorOfTheReferenceImage) {
  const std::filesystem::path dir = VELTRANE_VECTORS_DIR;
  if (!std::filesystem::is_directory(dir))
    GTEST_SKIP() << "reference vectors not found at " << dir << " (they sit beside the clone)";
  const std::vector<uint8_t> image = ReadWhole(dir / "isofs-m1.bin");
  ASSERT_EQ(image.size(), 302u * RawSectorSize);
  for (int lba = 0; lba < 302; ++lba) {
    const uint8_t* original = image.data() + static_cast<size_t>(lba) * RawSectorSize;
    Sector built{};
    BuildMode1Sector(built.data(), original + Mode1DataAt, lba);
    // Area by area, so that a failure names what is wrong.
    const std::pair<int, int> areas[] = {{0, 12}, {12, 16}, {16, 2064}, {2064, 2068},
                                         {2068, 2076}, {2076, 2248}, {2248, 2352}};
    for (const auto& [from, to] : areas)
      ASSERT_EQ(0, std::memcmp(built.data() + from, original + from, static_cast<size_t>(to - from)))
          << "sector " << lba << ", bytes " << from << " to " << to - 1;
  }
}

// ---- The builder against the decoder ----

TEST_P(SectorBuilds, EveryCodewordOfBuiltSectorsHasZeroSyndromes) {
  std::vector<std::vector<uint8_t>> payloads = {std::vector<uint8_t>(2048, 0x00),
                                                std::vector<uint8_t>(2048, 0xFF)};
  for (unsigned seed = 1; seed <= 20; ++seed) payloads.push_back(RandomBytes(2048, seed));
  const int64_t lbas[] = {0, 1, 74, 4349, 449849, 449850, 1000000};
  for (size_t n = 0; n < payloads.size(); ++n) {
    const int64_t lba = lbas[n % std::size(lbas)];
    Sector s{};
    BuildMode1Sector(s.data(), payloads[n].data(), lba);
    ASSERT_EQ(Failing(PCodewords(s)), std::vector<int>{}) << "P, payload " << n;
    ASSERT_EQ(Failing(QCodewords(s)), std::vector<int>{}) << "Q, payload " << n;
    uint32_t stored = 0;
    for (int i = 3; i >= 0; --i) stored = stored << 8 | s[Mode1EdcAt + i];
    EXPECT_EQ(stored, EdcBitwise(s.data(), Mode1EdcAt)) << n;
    for (int i = Mode1ZeroAt; i < EccPAt; ++i) EXPECT_EQ(s[i], 0) << i;
  }
}

TEST_P(SectorBuilds, EccIsRecomputedOverWhateverTheCodeCovers) {
  // Mode 2 Form 1 puts a subheader where Mode 1 has data; the code covers bytes
  // 12 to 2075 whatever they hold, so any content must come out a codeword.
  for (unsigned seed = 100; seed < 110; ++seed) {
    Sector s{};
    const std::vector<uint8_t> bytes = RandomBytes(RawSectorSize, seed);
    std::copy(bytes.begin(), bytes.end(), s.begin());
    WriteSectorEcc(s.data());
    ASSERT_EQ(Failing(PCodewords(s)), std::vector<int>{}) << "P, seed " << seed;
    ASSERT_EQ(Failing(QCodewords(s)), std::vector<int>{}) << "Q, seed " << seed;
  }
}

TEST_P(SectorBuilds, EveryBuildOfTheEccMatchesThePortableOne) {
  // One nonzero byte at a time shows each byte's weight in every parity byte
  // (a wrong weight for any single place fails), then whole random sectors and
  // the extremes. Bytes outside 12 to 2075 are noise that must not leak in.
  struct Content {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Content> contents = {{"zeros", std::vector<uint8_t>(RawSectorSize, 0x00)},
                                   {"ones", std::vector<uint8_t>(RawSectorSize, 0xFF)}};
  for (unsigned seed = 200; seed < 216; ++seed) contents.push_back({"random", RandomBytes(RawSectorSize, seed)});
  for (int at = 12; at < EccPAt; ++at) {
    std::vector<uint8_t> bytes = RandomBytes(RawSectorSize, static_cast<unsigned>(at));
    std::fill(bytes.begin() + 12, bytes.begin() + EccPAt, 0);
    bytes[static_cast<size_t>(at)] = static_cast<uint8_t>(at * 37 + 1) | 1;
    contents.push_back({"one byte", bytes});
  }
  for (size_t n = 0; n < contents.size(); ++n) {
    Sector expected{};
    std::copy(contents[n].bytes.begin(), contents[n].bytes.end(), expected.begin());
    Sector actual = expected;
    WriteSectorEccPortable(expected.data());
    WriteSectorEcc(actual.data());
    ASSERT_EQ(0, std::memcmp(actual.data(), expected.data(), RawSectorSize)) << contents[n].name << ", case " << n;
  }
}

TEST_P(SectorBuilds, EdcAgreesWithTheBitwiseCrcAtEveryLength) {
  const std::vector<uint8_t> bytes = RandomBytes(4200, 7);
  for (size_t n : {0, 1, 7, 8, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 143, 144, 255, 256, 257,
                   383, 511, 512, 513, 527, 2048, 2063, 2064, 2065, 4200}) {
    for (size_t start : {0, 1, 3}) {
      if (start + n > bytes.size()) continue;
      const uint32_t expected = EdcBitwise(bytes.data() + start, n);
      EXPECT_EQ(SectorEdc(bytes.data() + start, n), expected) << n << " at " << start;
      EXPECT_EQ(SectorEdcPortable(bytes.data() + start, n), expected) << n << " at " << start;
    }
  }
}

TEST(SectorBuilder, HeaderCarriesTheAddressInBcd) {
  struct Case {
    int64_t lba;
    std::array<uint8_t, 3> msf;
  };
  const Case cases[] = {
      {0, {0x00, 0x02, 0x00}},       {74, {0x00, 0x02, 0x74}},      {75, {0x00, 0x03, 0x00}},
      {4350, {0x01, 0x00, 0x00}},    {449849, {0x99, 0x59, 0x74}},  // the last address of a disc
      {449850, {0xA0, 0x00, 0x00}},  {719849, {0xF9, 0x59, 0x74}},  // past it: A0 to F9
      {719850, {0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Sector s{};
    WriteSectorHeader(s.data(), c.lba, 1);
    EXPECT_EQ(s[12], c.msf[0]) << c.lba;
    EXPECT_EQ(s[13], c.msf[1]) << c.lba;
    EXPECT_EQ(s[14], c.msf[2]) << c.lba;
    EXPECT_EQ(s[15], 1) << c.lba;
  }
}

std::string BuildName(const ::testing::TestParamInfo<Build>& info) { return info.param.id; }

INSTANTIATE_TEST_SUITE_P(Builds, SectorBuilds, ::testing::ValuesIn(builds), BuildName);

}  // namespace
