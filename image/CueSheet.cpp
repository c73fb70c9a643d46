/*
 * Parses cue sheet text line by line into files and their tracks, and turns the sheet's FILE names
 * into paths on this system. ParseCueSheet splits each line with Words, reads INDEX times with
 * ParseMsf and track types with KindOf, and stops at the first error through Fail, which carries
 * the offending line number. A track is only completed by closeTrack, when the next FILE or TRACK
 * or the end of the text arrives. ResolveCueFile tries the written path first, then a case-blind
 * name match in the sheet's folder.
 */
#include "CueSheet.h"

#include "platform/Folder.h"
#include "platform/PathRules.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Words of a line; a double-quoted word keeps its blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      // An opening quote without a closing one takes the rest of the line as the word.
      word = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      i = end == std::string::npos ? line.size() : end + 1;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

bool TwoDigits(const std::string& s, size_t at, int& value) {
  if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
      !std::isdigit(static_cast<unsigned char>(s[at + 1])))
    return false;
  value = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// mm:ss:ff, minutes of any number of digits.
bool ParseMsf(const std::string& s, int64_t& frames) {
  const size_t colon = s.find(':');
  // The text after the colon must be exactly ":ss:ff", and the minutes take one to six characters.
  if (colon == std::string::npos || colon == 0 || colon > 6 || s.size() != colon + 6 || s[colon + 3] != ':')
    return false;
  int64_t minutes = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    minutes = minutes * 10 + (s[i] - '0');
  }
  int seconds = 0, frame = 0;
  if (!TwoDigits(s, colon + 1, seconds) || !TwoDigits(s, colon + 4, frame) || seconds > 59 || frame > 74)
    return false;
  // For example "12:34:56" gives (12 * 60 + 34) * 75 + 56 = 56606 frames.
  frames = (minutes * 60 + seconds) * 75 + frame;
  return true;
}

bool KindOf(const std::string& type, TrackKind& kind) {
  const std::string t = Upper(type);
  if (t == "MODE1/2352" || t == "MODE2/2352") kind = TrackKind::Raw;
  else if (t == "MODE1/2048") kind = TrackKind::Cooked;
  else if (t == "MODE2/2336") kind = TrackKind::Mode2;
  else if (t == "AUDIO") kind = TrackKind::Audio;
  else return false;
  return true;
}

CueParse Fail(int line, std::string error) {
  CueParse p;
  p.errorLine = line;
  p.error = std::move(error);
  return p;
}

}  // namespace

int SectorSizeOf(TrackKind kind) {
  switch (kind) {
    case TrackKind::Cooked:
      return 2048;
    case TrackKind::Mode2:
      return 2336;
    // Raw and Audio sectors are both the full 2352 bytes.
    default:
      return 2352;
  }
}

CueParse ParseCueSheet(const std::string& text) {
  CueParse parse;
  CueSheet& sheet = parse.sheet;
  // INDEX 00 of the current track, or -1 while it has none; failLine is the line that closeTrack
  // blames.
  int64_t index00 = -1;
  int failLine = 0;
  // Ends the current track: its first index is 00 when the pregap is in the file.
  auto closeTrack = [&]() -> std::string {
    if (sheet.files.empty() || sheet.files.back().tracks.empty()) return {};
    CueTrack& t = sheet.files.back().tracks.back();
    failLine = t.line;
    if (t.startFrame < 0) return "track " + std::to_string(t.number) + " has no INDEX 01";
    // For a track with INDEX 00 at 02:00:00 and INDEX 01 at 02:02:00, the start moves back to the
    // earlier 02:00:00, so its pregap bytes belong to it.
    if (index00 >= 0) t.startFrame = std::min(t.startFrame, index00);
    index00 = -1;
    return {};
  };
  static const char* const skipped[] = {"CATALOG", "CDTEXTFILE", "REM",        "TITLE",  "PERFORMER",
                                        "FLAGS",   "ISRC",       "SONGWRITER", "PREGAP", "POSTGAP"};
  int lineNo = 0;
  for (size_t at = 0; at < text.size();) {
    ++lineNo;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first line can carry the byte order mark; without removing it the first command
    // would not be recognised.
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // byte order mark
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::string command = Upper(w[0]);
    // Skipped commands are ignored whatever words follow them.
    if (std::find(std::begin(skipped), std::end(skipped), command) != std::end(skipped)) continue;
    if (command == "FILE") {
      if (w.size() < 2 || w[1].empty()) return Fail(lineNo, "FILE without a name");
      if (std::string e = closeTrack(); !e.empty()) return Fail(failLine, e);
      // A FILE line without a type is taken as BINARY, which allows data tracks in it.
      sheet.files.push_back({w[1], w.size() > 2 ? Upper(w[2]) : "BINARY", {}, lineNo});
    } else if (command == "TRACK") {
      if (sheet.files.empty()) return Fail(lineNo, "TRACK before any FILE");
      if (w.size() < 3) return Fail(lineNo, "TRACK needs a number and a type");
      if (std::string e = closeTrack(); !e.empty()) return Fail(failLine, e);
      CueTrack track;
      // A number that atoi cannot read becomes 0.
      track.number = std::atoi(w[1].c_str());
      track.type = w[2];
      track.line = lineNo;
      if (!KindOf(w[2], track.kind)) return Fail(lineNo, "unknown track type \"" + w[2] + "\"");
      if (track.kind != TrackKind::Audio && sheet.files.back().type != "BINARY")
        return Fail(lineNo, "data track in a " + sheet.files.back().type + " file");
      sheet.files.back().tracks.push_back(track);
    } else if (command == "INDEX") {
      if (sheet.files.empty() || sheet.files.back().tracks.empty()) return Fail(lineNo, "INDEX before any TRACK");
      int64_t frames = 0;
      if (w.size() < 3 || !ParseMsf(w[2], frames)) return Fail(lineNo, "INDEX needs a number and mm:ss:ff");
      const int number = std::atoi(w[1].c_str());
      // Index numbers other than 0 and 1 are accepted and ignored; a repeated index overwrites the
      // earlier value.
      if (number == 0) index00 = frames;
      else if (number == 1) sheet.files.back().tracks.back().startFrame = frames;
    } else {
      return Fail(lineNo, "unknown command \"" + w[0] + "\"");
    }
  }
  // The last track has no following FILE or TRACK to close it.
  if (std::string e = closeTrack(); !e.empty()) return Fail(failLine, e);
  for (const CueFile& f : sheet.files)
    if (f.tracks.empty()) return Fail(f.line, "FILE \"" + f.name + "\" has no TRACK");
  if (sheet.files.empty()) return Fail(0, "no FILE in the sheet");
  // Order is only compared between tracks of the same file, since each file's frames count from
  // its own start.
  for (const CueFile& f : sheet.files)
    for (size_t i = 1; i < f.tracks.size(); ++i)
      if (f.tracks[i].startFrame < f.tracks[i - 1].startFrame)
        return Fail(f.tracks[i].line, "track " + std::to_string(f.tracks[i].number) +
                                          " starts before the track in front of it");
  parse.ok = true;
  return parse;
}

namespace {

// Sheets written on Windows name folders with '\', others with '/'; either is read as
// this system's own separator, which the lines then show.
std::string Portable(const std::string& name) {
  std::string portable = name;
  // Windows' own rules take either separator already.
  if (!NativePathSyntax().windows) std::replace(portable.begin(), portable.end(), '\\', '/');
  return portable;
}

}  // namespace

std::string CueFileAsWritten(const std::string& sheetPath, const std::string& name) {
  const std::string given = Portable(name);
  // Relative names are joined to the sheet's folder, so a sheet is read the same from any working
  // directory.
  return IsAbsolutePath(given) ? given : JoinPath(FolderPart(sheetPath), given);
}

std::string ResolveCueFile(const std::string& sheetPath, const std::string& name) {
  const std::string direct = CueFileAsWritten(sheetPath, name);
  if (platform::IsRegularFile(direct)) return direct;
  // Sheets written on systems that ignore case, or with a folder of their own.
  const std::string wanted = Upper(MaskPart(Portable(name)));
  if (wanted.empty()) return {};
  const std::string folderPath = FolderPart(sheetPath);
  const platform::Folder folder = platform::OpenFolder(folderPath);
  std::vector<platform::ListedEntry> entries;
  if (!folder.IsOpen()) return {};
  // The first matching entry in the listing's order wins when several differ only in case.
  platform::ListFolder(folder, "*", entries);
  for (const platform::ListedEntry& e : entries) {
    if (Upper(e.name) != wanted) continue;
    const std::string path = JoinPath(folderPath, e.name);
    if (platform::IsRegularFile(path)) return path;
  }
  return {};
}
