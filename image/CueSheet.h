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
  // sheet gives it, the pregap being in the file, else 01), and to its INDEX 01.
  int64_t startFrame = -1;
  int64_t index01 = -1;
  // Sectors the writer puts on the disc before and after the track's sectors in
  // the file (PREGAP, POSTGAP): they hold none of the user's data, but move the
  // address of every sector behind them.
  int64_t pregap = 0;
  int64_t postgap = 0;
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

// FILE, TRACK, INDEX, PREGAP and POSTGAP are read; CATALOG, CDTEXTFILE, REM,
// TITLE, PERFORMER, FLAGS, ISRC and SONGWRITER are skipped. Anything else is an
// error, and so is a track type other than MODE1/2352, MODE2/2352, MODE1/2048,
// MODE2/2336 and AUDIO, a data track in a file that is not BINARY, a track
// without INDEX 01, track numbers that are not 1 to 99 and rising, index
// numbers that are not 0 to 99 and rising within their track (INDEX 00 first),
// indexes that do not move forward, and a FILE name with a NUL byte: a sheet
// read half-way could leave sectors unchecked without a word.
CueParse ParseCueSheet(const std::string& text);

// Where a FILE name of the sheet at `sheetPath` points: relative names are taken
// from the sheet's folder, with '\' read as a folder separator. When that names
// nothing, a file in the sheet's folder whose name matches the last part of the
// name without regard to case. Empty when neither exists.
std::string ResolveCueFile(const std::string& sheetPath, const std::string& name);
// The path the name stands for before any fallback, for messages.
std::string CueFileAsWritten(const std::string& sheetPath, const std::string& name);
