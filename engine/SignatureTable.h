#pragma once
// The constant data that defines a sync signature, and the table of all of them.
#include <cstdint>

inline constexpr int SyncLength = 12;
inline constexpr int ScramblerLength = 2340;
inline constexpr int SignatureCount = 2328;
inline constexpr int BlockSize = 2048;

// Scan modes. The mode mask uses the same values as bits.
inline constexpr int32_t Mode1 = 1;
inline constexpr int32_t Mode2XA = 2;
using ModeMask = int32_t;

using SignatureEntry = uint8_t[SyncLength];

extern const uint8_t SyncPattern[SyncLength];
extern const uint8_t ScramblerSequence[ScramblerLength];

// Entry i is the 12-byte run that scrambles into the sync field when its first
// byte meets scrambler byte i. Built once by a static initialiser, read-only afterwards.
extern SignatureEntry SignatureTable[SignatureCount];

void BuildSignatureTable(SignatureEntry (&table)[SignatureCount]);

// Scrambler index of a sector's first user-data byte: the sync field is not
// scrambled, the 4-byte header (Mode 1) or header plus 8-byte subheader (Mode 2 XA) is.
// Returns -1 for an unknown mode.
constexpr int ScrambleOffset(int32_t mode) {
  return mode == Mode1 ? 4 : mode == Mode2XA ? 12 : -1;
}
