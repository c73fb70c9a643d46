#include "ImageScan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "CueSheet.h"
#include "engine/BufferLease.h"
#include "engine/FileScanner.h"
#include "engine/SectorBuilder.h"
#include "engine/SectorMatcher.h"
#include "engine/SignatureTable.h"
#include "job/ScanFolder.h"
#include "platform/FileLayer.h"

namespace {

constexpr int MaxFindsPerFile = 100;
// Small enough to stay in the second-level cache, so that the sector code finds
// there what the read has just copied, as the file scanner's chunks do.
constexpr int64_t ChunkBytes = 256 << 10;
constexpr int64_t MaxSheetBytes = 1 << 20;

// A run of sectors of one kind in one file.
struct Extent {
  TrackKind kind;
  int64_t offset;    // file offset of the first sector
  int64_t sectors;
  int64_t firstLba;  // counted from the image's first sector
  int track;         // 0 for an image without a sheet
};

class OpenFile {
 public:
  explicit OpenFile(const std::string& path)
      : handle_(platform::Files().Open(platform::FileRef{nullptr, {}, path, platform::EntryType::Unknown}, size_)) {}
  ~OpenFile() {
    if (handle_ >= 0) platform::Files().Close(handle_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  platform::FileHandle handle() const { return handle_; }
  int64_t size() const { return handle_ >= 0 ? size_ : -1; }

 private:
  int64_t size_ = -1;
  platform::FileHandle handle_;
};

// Reads exactly `count` bytes unless the file ends first; the layer's reads may
// come back short before the end.
int64_t ReadFully(platform::FileHandle handle, void* buffer, int64_t count, int64_t offset) {
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t r = platform::Files().ReadAt(handle, out + done, count - done, offset + done);
    if (r < 0) return -1;
    if (r == 0) break;
    done += r;
  }
  return done;
}

bool EndsWithCue(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".cue";
}

// Where a run starts: the sector's mode and form by the names users know from its
// own header (or the sheet, for sectors built here), and the area of the sector.
struct RunPlace {
  uint8_t mode;
  std::string name;
  int64_t lba;
  int q;
  const char* area;
  std::string Text() const {
    return name + ", LBA " + std::to_string(lba) + ", sector byte " + std::to_string(q) + " (" + area + ")";
  }
};

RunPlace PlaceOf(const uint8_t* sector, int64_t lba, int q) {
  const uint8_t mode = sector[SectorHeaderAt + 3];
  std::string name;
  int dataFrom = Mode1DataAt;
  int dataTo = RawSectorSize;
  if (mode == 1) {
    name = "Mode 1";
    dataTo = Mode1EdcAt;
  } else if (mode == 2) {
    const bool form2 = (sector[18] & 0x20) != 0;  // submode byte of the subheader
    name = form2 ? "Mode 2 Form 2" : "Mode 2 Form 1";
    dataFrom = 24;
    dataTo = form2 ? 2348 : 2072;
  } else {
    name = "Mode " + std::to_string(mode);
  }
  const char* area = q > RawSectorSize - SyncLength ? "across the next sync"
                     : q < Mode1DataAt              ? "sync or header"
                     : q < dataFrom                 ? "subheader"
                     : q < dataTo                   ? "user data"
                                                    : "EDC/ECC";
  return {mode, name, lba, q, area};
}

enum class ExtentEnd { Done, Unreadable, NotRaw, Stopped };

// One image file: its finds, the cap, its progress.
struct FileScan {
  ScanView& view;
  std::string path;
  int64_t size;
  const std::atomic<bool>* stop;
  bool requireSync = false;  // a raw image without a sheet: every sector must open with a sync field
  std::vector<ScanResult>* held = nullptr;  // results kept back until the file is known to be raw
  int finds = 0;
  bool capped = false;
  int64_t bytesDone = 0;
  int32_t shownPercent = -1;

  // Results, not bare lines: the views count finds and failures by their kind.
  void Line(const ScanResult& result) {
    if (held != nullptr) held->push_back(result);
    else view.AddResult(result);
  }

  void Report(int64_t position, const RunPlace& place) {
    if (++finds > MaxFindsPerFile) {
      Line(TooManySignaturesResult(path));
      capped = true;
      return;
    }
    // The mode number is that of the sector's layout; the text says which.
    Line({ScanResult::Kind::Signature, path, position, place.mode == 2 ? Mode2XA : Mode1,
          SignatureLine(position, path, place.Text()), place.lba, place.q, place.area});
  }

  void Progress(int64_t bytes) {
    bytesDone += bytes;
    TotalBytesRead.fetch_add(bytes, std::memory_order_relaxed);
    const int32_t percent = size > 0 ? ProgressPercent(bytesDone, size) : 100;
    if (percent != shownPercent) view.SetProgress(shownPercent = percent);
  }

  bool Stopping() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }

  ExtentEnd Scan(platform::FileHandle handle, const Extent& e);
};

ExtentEnd FileScan::Scan(platform::FileHandle handle, const Extent& e) {
  const int sectorSize = SectorSizeOf(e.kind);
  const int64_t perChunk = ChunkBytes / sectorSize;
  // One chunk of sectors and the 12 bytes behind it.
  const BufferLease chunk(ChunkBytes + 64);
  uint8_t* buffer = chunk.data();
  alignas(64) uint8_t built[RawSectorSize];
  int32_t positions[MaxRunsPerSector];
  for (int64_t first = 0; first < e.sectors; first += perChunk) {
    if (Stopping()) return ExtentEnd::Stopped;
    const int64_t n = std::min(perChunk, e.sectors - first);
    const bool more = first + n < e.sectors;
    // A raw sector's run may reach into the next sector's sync field, which is
    // in the file when the next sector is of the same track.
    const int64_t want = n * sectorSize + (e.kind == TrackKind::Raw && more ? SyncLength : 0);
    const int64_t at = e.offset + first * sectorSize;
    if (ReadFully(handle, buffer, want, at) != want) return ExtentEnd::Unreadable;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t lba = e.firstLba + first + i;
      const uint8_t* data = buffer + i * sectorSize;
      const int64_t dataAt = at + i * sectorSize;
      const uint8_t* sector = built;
      // The end of a track, or of the image: the writer goes on with another
      // sector (the next track's pregap or the lead-out), which opens with a sync field.
      const uint8_t* following = SyncPattern;
      switch (e.kind) {
        case TrackKind::Raw:
          sector = data;
          if (i + 1 < n || more) following = data + sectorSize;
          if (requireSync && std::memcmp(sector, SyncPattern, SyncLength) != 0) return ExtentEnd::NotRaw;
          break;
        case TrackKind::Cooked:
          BuildMode1Sector(built, data, lba);
          break;
        case TrackKind::Mode2:
          WriteSyncField(built);
          WriteSectorHeader(built, lba, 2);
          std::memcpy(built + Mode1DataAt, data, static_cast<size_t>(sectorSize));
          break;
        case TrackKind::Audio:
          return ExtentEnd::Done;
      }
      if (capped) {
        if (!requireSync) return ExtentEnd::Done;
        continue;  // only the sync fields are still looked at
      }
      const int found = FindSyncRuns(sector, following, positions);
      for (int k = 0; k < found && !capped; ++k) {
        const int q = positions[k];
        // A run that starts in bytes that are only on the disc is given the
        // offset of the sector's data in the file.
        int64_t position = dataAt + q;
        if (e.kind == TrackKind::Cooked)
          position = q >= Mode1DataAt && q < Mode1EdcAt ? dataAt + q - Mode1DataAt : dataAt;
        else if (e.kind == TrackKind::Mode2)
          position = q >= Mode1DataAt ? dataAt + q - Mode1DataAt : dataAt;
        Report(position, PlaceOf(sector, lba, q));
      }
    }
    Progress(n * sectorSize);
  }
  return ExtentEnd::Done;
}

struct Outcome {
  bool found = false;
  bool failed = false;
  bool stopped = false;

  ImageOutcome Result() const {
    return stopped ? ImageOutcome::Interrupted
           : failed ? ImageOutcome::Failed
           : found  ? ImageOutcome::Found
                    : ImageOutcome::Clean;
  }
};

std::string CantCheckLine(const std::string& path, const std::string& why) {
  return "Couldn't check file \"" + path + "\": " + why;
}

// Scans the extents of one file in order; the audio tracks among them get their line.
ExtentEnd ScanExtents(FileScan& scan, platform::FileHandle handle, const std::vector<Extent>& extents,
                      const std::vector<std::string>& audioLines) {
  size_t audio = 0;
  ExtentEnd end = ExtentEnd::Done;
  for (const Extent& e : extents) {
    if (e.kind == TrackKind::Audio) {
      scan.view.AddLine(audioLines[audio++]);
      continue;
    }
    end = scan.Scan(handle, e);
    if (end == ExtentEnd::Stopped) return end;
    if (end != ExtentEnd::Done || scan.capped) break;
  }
  while (audio < audioLines.size()) scan.view.AddLine(audioLines[audio++]);
  return end;
}

void Finish(FileScan& scan, ExtentEnd end, bool anyData, Outcome& outcome) {
  if (scan.finds > 0) outcome.found = true;
  switch (end) {
    case ExtentEnd::Stopped:
      outcome.stopped = true;
      return;
    case ExtentEnd::Unreadable:
    case ExtentEnd::NotRaw:
      scan.view.AddResult(UnreadableFileResult(scan.path));
      outcome.failed = true;
      return;
    case ExtentEnd::Done:
      if (anyData && scan.finds == 0) scan.view.AddResult(OkResult(scan.path));
      return;
  }
}

// An image without a sheet: raw when every sector opens with a sync field,
// cooked Mode 1 otherwise.
void ScanPlainImage(const std::string& path, ScanView& view, const std::atomic<bool>* stop, Outcome& outcome) {
  OpenFile file(path);
  const int64_t size = file.size();
  if (size < 0) {
    view.AddResult(UnreadableFileResult(path));
    outcome.failed = true;
    return;
  }
  const bool raw = size % RawSectorSize == 0;
  const bool cooked = size % BlockSize == 0;
  if (!raw && !cooked) {
    view.AddLine(CantCheckLine(path, "its size, " + std::to_string(size) +
                                         " bytes, is a whole number neither of 2352-byte nor of 2048-byte sectors"));
    outcome.failed = true;
    return;
  }
  if (raw) {
    std::vector<ScanResult> held;
    FileScan scan{view, path, size, stop};
    scan.requireSync = true;
    scan.held = &held;
    const ExtentEnd end = scan.Scan(file.handle(), {TrackKind::Raw, 0, size / RawSectorSize, 0, 0});
    if (end != ExtentEnd::NotRaw) {
      for (const ScanResult& result : held) view.AddResult(result);
      Finish(scan, end, true, outcome);
      return;
    }
    if (!cooked) {
      view.AddLine(CantCheckLine(path, "its size is a whole number of 2352-byte sectors, but not every one opens "
                                       "with a sync field, and it is no whole number of 2048-byte sectors"));
      outcome.failed = true;
      return;
    }
  }
  view.SetProgress(0);
  FileScan scan{view, path, size, stop};
  Finish(scan, scan.Scan(file.handle(), {TrackKind::Cooked, 0, size / BlockSize, 0, 0}), true, outcome);
}

bool ReadSheet(const std::string& path, std::string& text) {
  OpenFile file(path);
  if (file.handle() < 0) return false;
  const int64_t size = file.size();
  if (size < 0 || size > MaxSheetBytes) return false;
  text.resize(static_cast<size_t>(size));
  return ReadFully(file.handle(), text.data(), size, 0) == size;
}

void ScanSheet(const std::string& sheetPath, ScanView& view, const std::atomic<bool>* stop, Outcome& outcome) {
  std::string text;
  if (!ReadSheet(sheetPath, text)) {
    view.AddResult(UnreadableFileResult(sheetPath));
    outcome.failed = true;
    return;
  }
  const CueParse parse = ParseCueSheet(text);
  if (!parse.ok) {
    view.AddLine("Couldn't read cue sheet \"" + sheetPath + "\": " +
                 (parse.errorLine > 0 ? "line " + std::to_string(parse.errorLine) + ": " : "") + parse.error);
    outcome.failed = true;
    return;
  }
  int64_t lba = 0;  // files follow one another on the disc
  for (const CueFile& cue : parse.sheet.files) {
    if (outcome.stopped) return;
    const bool allAudio = std::all_of(cue.tracks.begin(), cue.tracks.end(),
                                      [](const CueTrack& t) { return t.kind == TrackKind::Audio; });
    std::vector<std::string> audioLines;
    for (const CueTrack& t : cue.tracks)
      if (t.kind == TrackKind::Audio)
        audioLines.push_back("Track " + std::to_string(t.number) + " of \"" + sheetPath + "\" is audio: not checked");
    std::string path = ResolveCueFile(sheetPath, cue.name);
    if (path.empty() && allAudio) {
      // Nothing in it would be checked anyway.
      for (const std::string& line : audioLines) view.AddLine(line);
      continue;
    }
    if (path.empty()) {
      view.AddResult(UnreadableFileResult(CueFileAsWritten(sheetPath, cue.name)));
      for (const std::string& line : audioLines) view.AddLine(line);
      outcome.failed = true;
      continue;
    }
    OpenFile file(path);
    const int64_t size = file.size();
    if (size < 0) {
      view.AddResult(UnreadableFileResult(path));
      outcome.failed = true;
      continue;
    }
    // Each track runs from its first index to the next track's; the first also
    // takes whatever comes before its index, so that no byte of the file is left out.
    std::vector<Extent> extents;
    std::string problem;
    int64_t start = 0;
    int64_t startFrame = 0;
    for (size_t k = 0; k < cue.tracks.size(); ++k) {
      const CueTrack& t = cue.tracks[k];
      const int sectorSize = SectorSizeOf(t.kind);
      int64_t end = size;
      if (k + 1 < cue.tracks.size()) {
        end = start + (cue.tracks[k + 1].startFrame - startFrame) * sectorSize;
        startFrame = cue.tracks[k + 1].startFrame;
        if (end > size) {
          problem = "track " + std::to_string(cue.tracks[k + 1].number) + " starts past its end";
          break;
        }
      }
      if ((end - start) % sectorSize != 0) {
        problem = "track " + std::to_string(t.number) + " (" + t.type + ") ends in " +
                  std::to_string((end - start) % sectorSize) + " bytes that are not a whole " +
                  std::to_string(sectorSize) + "-byte sector";
        break;
      }
      extents.push_back({t.kind, start, (end - start) / sectorSize, lba, t.number});
      lba += (end - start) / sectorSize;
      start = end;
    }
    if (!problem.empty()) {
      view.AddLine(CantCheckLine(path, problem));
      for (const std::string& line : audioLines) view.AddLine(line);
      outcome.failed = true;
      continue;
    }
    view.ShowFileName(path);
    view.SetProgress(0);
    FileScan scan{view, path, size, stop};
    const ExtentEnd end = ScanExtents(scan, file.handle(), extents, audioLines);
    Finish(scan, end, !allAudio, outcome);
  }
}

}  // namespace

ImageOutcome ScanImage(const std::string& path, ScanView& view, const std::atomic<bool>* stopRequested) {
  Outcome outcome;
  view.ShowFileName(path);
  view.SetProgress(0);
  if (EndsWithCue(path)) ScanSheet(path, view, stopRequested, outcome);
  else ScanPlainImage(path, view, stopRequested, outcome);
  view.ShowFileName({});
  return outcome.Result();
}
