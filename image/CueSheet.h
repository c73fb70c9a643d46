#pragma once
// Cue sheets: which file holds which track, in which sector format.
#include <cstdint>
#include <string>
#include <vector>

enum class TrackKind {
  Raw,     // MODE1/2352, MODE2/2352: whole sectors as on the disc
  Cooked,  // MODE1/2048: the user data of Mode 1 sectors
  Mode2,   // MODE2/2336: everything behind the header
  Audio,
};

int SectorSizeOf(TrackKind kind);

struct CueTrack {
  int number = 0;
  std::string type;  // as written, such as "MODE1/2352"
  TrackKind kind = TrackKind::Audio;
  // Frames from the start of the file to the track's first index (00 when the
  // sheet gives it, the pregap being in the file, else 01).
  int64_t startFrame = -1;
  int line = 0;
};

struct CueFile {
  std::string name;  // as written in the sheet
  std::string type;  // BINARY, MOTOROLA, WAVE, ...
  std::vector<CueTrack> tracks;
  int line = 0;
};

struct CueSheet {
  std::vector<CueFile> files;
};

struct CueParse {
  bool ok = false;
  CueSheet sheet;
  int errorLine = 0;  // 0 when the error is about the sheet as a whole
  std::string error;
};

// FILE, TRACK and INDEX are read; CATALOG, CDTEXTFILE, REM, TITLE, PERFORMER,
// FLAGS, ISRC, SONGWRITER, PREGAP and POSTGAP are skipped (PREGAP and POSTGAP
// name sectors that are not in the file). Anything else, a track type other than
// MODE1/2352, MODE2/2352, MODE1/2048, MODE2/2336 and AUDIO, a data track in a file
// that is not BINARY, or a track without INDEX 01 is an error: a sheet read
// half-way could leave sectors unchecked without a word.
CueParse ParseCueSheet(const std::string& text);

// Where a FILE name of the sheet at `sheetPath` points: relative names are taken
// from the sheet's folder, with '\' read as a folder separator. When that names
// nothing, a file in the sheet's folder whose name matches the last part of the
// name without regard to case. Empty when neither exists.
std::string ResolveCueFile(const std::string& sheetPath, const std::string& name);
// The path the name stands for before any fallback, for messages.
std::string CueFileAsWritten(const std::string& sheetPath, const std::string& name);
