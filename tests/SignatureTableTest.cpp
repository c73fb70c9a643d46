/*
 * Checks the signature constants against derivations made independently of them. The scrambler
 * bytes are rebuilt from a 15-bit shift register. A few table entries are compared byte for byte.
 * Each entry, XORed with the scrambler at its own index, must give the sync pattern.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/SignatureTable.h"

namespace {

// The scrambler as a shift register, independent of the table in the program.
std::vector<uint8_t> RegenerateScrambler() {
  std::vector<uint8_t> out;
  unsigned reg = 0x0001;
  for (int i = 0; i < ScramblerLength; ++i) {
    unsigned byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // Output bits are taken low bit first, so each byte's bit 0 is the register's earliest bit.
      byte |= (reg & 1u) << bit;
      const unsigned feedback = (reg ^ (reg >> 1)) & 1u;
      // Feedback is bit 0 XOR bit 1, fed into bit 14, so the register never exceeds 15 bits.
      reg = (reg >> 1) | (feedback << 14);
    }
    out.push_back(static_cast<uint8_t>(byte));
  }
  return out;
}

TEST(SignatureTable, ScramblerConstantMatchesTheShiftRegister) {
  const std::vector<uint8_t> expected = RegenerateScrambler();
  for (int i = 0; i < ScramblerLength; ++i) ASSERT_EQ(ScramblerSequence[i], expected[i]) << "byte " << i;
}

TEST(SignatureTable, KnownEntries) {
  using Entry = std::array<uint8_t, 12>;
  // Indices 4 and 12 are the offsets ScrambleOffset gives for Mode1 and Mode2XA.
  const std::pair<int, Entry> known[] = {
      {0, {0x01, 0x7F, 0xFF, 0x9F, 0xFF, 0xD7, 0xFF, 0xE1, 0x7F, 0xF7, 0x9F, 0x06}},
      {4, {0x00, 0xD7, 0xFF, 0xE1, 0x7F, 0xF7, 0x9F, 0xF9, 0x57, 0xFD, 0x01, 0x81}},
      {12, {0xA8, 0xFD, 0x01, 0x7E, 0x7F, 0x9F, 0x9F, 0xD7, 0xD7, 0xE1, 0x61, 0x88}},
      {2327, {0xFB, 0xE3, 0xBC, 0xB6, 0x0E, 0x09, 0x3B, 0xB9, 0x2C, 0x8D, 0x22, 0xE5}},
  };
  for (const auto& [index, bytes] : known) {
    Entry actual{};
    // The entry is copied into a std::array so that one EXPECT_EQ compares and prints all 12
    // bytes.
    std::copy(std::begin(SignatureTable[index]), std::end(SignatureTable[index]), actual.begin());
    EXPECT_EQ(actual, bytes) << "entry " << index;
  }
}

TEST(SignatureTable, EveryEntryScramblesIntoTheSyncField) {
  // Entry i is the sync pattern scrambled from position i, so i + j must stay below
  // ScramblerLength.
  for (int i = 0; i < SignatureCount; ++i)
    for (int j = 0; j < SyncLength; ++j)
      ASSERT_EQ(SignatureTable[i][j] ^ ScramblerSequence[i + j], SyncPattern[j]) << i << "," << j;
}

TEST(SignatureTable, ScrambleOffsets) {
  EXPECT_EQ(ScrambleOffset(Mode1), 4);
  EXPECT_EQ(ScrambleOffset(Mode2XA), 12);
  EXPECT_EQ(ScrambleOffset(0), -1);
  EXPECT_EQ(ScrambleOffset(3), -1);
}

}  // namespace
