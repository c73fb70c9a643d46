#include "ImageScan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "CueSheet.h"
#include "ImageLayout.h"
#include "ImageNames.h"
#include "SectorPlace.h"
#include "engine/BufferLease.h"
#include "engine/FileReader.h"
#include "engine/FileScanner.h"
#include "engine/SectorBuilder.h"
#include "engine/SectorMatcher.h"
#include "engine/SignatureTable.h"
#include "platform/Folder.h"
#include "results/ResultLines.h"

namespace {

// Small enough to stay in the second-level cache, so that the sector code finds
// there what the read has just copied, as the file scanner's chunks do.
constexpr int64_t ChunkBytes = 256 << 10;
constexpr int64_t MaxSheetBytes = 1 << 20;

platform::FileRef NamedFile(const std::string& path) {
  return platform::FileRef{nullptr, {}, path, platform::EntryType::Unknown};
}

bool EndsWithCue(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".cue";
}

enum class ExtentEnd { Done, Unreadable, Stopped };

// One image file: its finds, the cap, its progress.
struct FileScan {
  ScanView& view;
  std::string path;
  int64_t size;
  const std::atomic<bool>* stop;
  std::atomic<int64_t>* bytesRead;
  FindCap cap{};
  bool capped = false;
  int64_t bytesDone = 0;
  int32_t shownPercent = -1;
  int64_t stoppedAt = -1;  // the file offset a stop left unchecked from
  ImageNames* names = nullptr;  // the files of the image's own file system

  // A find, within the file's cap: false once the cap is reached.
  bool Report(const ScanResult& find) {
    if (cap.Next() != FindCap::Say::Find) {
      view.AddResult(TooManySignaturesResult(path));
      capped = true;
      return false;
    }
    ScanResult named = find;
    if (names != nullptr) names->Name(named);
    view.AddResult(named);
    return true;
  }

  bool Report(int64_t position, int64_t lba, int32_t q, const SectorPlace& place) {
    // The mode number is that of the sector's layout; the text says which.
    return Report(ImageSignatureResult(position, path, place.mode == 2 ? Mode2XA : Mode1, place.modeName, lba, q,
                                       place.area));
  }

  void Progress(int64_t bytes) {
    bytesDone += bytes;
    if (bytesRead != nullptr) bytesRead->fetch_add(bytes, std::memory_order_relaxed);
    const int32_t percent = size > 0 ? ProgressPercent(bytesDone, size) : 100;
    if (percent != shownPercent) view.SetProgress(shownPercent = percent);
  }

  bool Stopping() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }

  ExtentEnd Scan(const OpenedFile& file, const Extent& e);
};

ExtentEnd FileScan::Scan(const OpenedFile& file, const Extent& e) {
  const int sectorSize = SectorSizeOf(e.kind);
  const int64_t perChunk = ChunkBytes / sectorSize;
  // One chunk of sectors and the 12 bytes behind it.
  const BufferLease chunk(ChunkBytes + 64);
  uint8_t* buffer = chunk.data();
  alignas(64) uint8_t built[RawSectorSize];
  int32_t positions[MaxRunsPerSector];
  for (int64_t first = 0; first < e.sectors; first += perChunk) {
    if (Stopping()) {
      stoppedAt = e.offset + first * sectorSize;
      return ExtentEnd::Stopped;
    }
    const int64_t n = std::min(perChunk, e.sectors - first);
    const bool more = first + n < e.sectors;
    // A raw sector's run may reach into the next sector's sync field, which is
    // in the file when the next sector is of the same track.
    const int64_t want = n * sectorSize + (e.kind == TrackKind::Raw && more ? SyncLength : 0);
    const int64_t at = e.offset + first * sectorSize;
    if (file.ReadAt(buffer, want, at) != want) return ExtentEnd::Unreadable;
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
          // The drive loses its place at a sector without its sync field, as at a false one.
          if (std::memcmp(sector, SyncPattern, SyncLength) != 0 && !Report(MissingSyncResult(dataAt, path, lba)))
            return ExtentEnd::Done;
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
        if (!Report(position, lba, q, PlaceOf(sector, q))) return ExtentEnd::Done;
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
  std::string stoppedIn;   // the image file a stop cut short
  int64_t stoppedAt = -1;  // and where

  ImageOutcome Result() const {
    return stopped ? ImageOutcome::Interrupted
           : failed ? ImageOutcome::Failed
           : found  ? ImageOutcome::Found
                    : ImageOutcome::Clean;
  }
};

// Scans the extents of one file in order; the audio tracks among them get their line.
ExtentEnd ScanExtents(FileScan& scan, const OpenedFile& file, const std::vector<Extent>& extents,
                      const std::vector<ScanResult>& audio) {
  size_t said = 0;
  ExtentEnd end = ExtentEnd::Done;
  for (const Extent& e : extents) {
    if (e.kind == TrackKind::Audio) {
      scan.view.AddResult(audio[said++]);
      continue;
    }
    end = scan.Scan(file, e);
    if (end == ExtentEnd::Stopped) return end;
    if (end != ExtentEnd::Done || scan.capped) break;
  }
  while (said < audio.size()) scan.view.AddResult(audio[said++]);
  return end;
}

// The file scanner's word for how a scan ended, so that images get their own
// line by the same rule as files.
int64_t ScanEndOf(ExtentEnd end) {
  switch (end) {
    case ExtentEnd::Done:
      return ReachedEnd;
    case ExtentEnd::Stopped:
      return Stopped;
    case ExtentEnd::Unreadable:
      return OpenOrReadFailed;
  }
  return OpenOrReadFailed;
}

void Finish(FileScan& scan, ExtentEnd end, bool anyData, Outcome& outcome) {
  if (scan.cap.Count() > 0) outcome.found = true;
  if (end == ExtentEnd::Stopped) {
    outcome.stopped = true;
    outcome.stoppedIn = scan.path;
    outcome.stoppedAt = scan.stoppedAt;
  }
  outcome.failed |= end == ExtentEnd::Unreadable;
  // A file of audio tracks alone was not checked, so it is not called clean.
  if (!anyData && end == ExtentEnd::Done) return;
  if (auto verdict = FileVerdict(ScanEndOf(end), scan.cap.Count(), scan.path)) scan.view.AddResult(*verdict);
}

// An image without a sheet: raw when its first sector opens with a sync field,
// cooked Mode 1 otherwise. Its content says which, never its size alone: a raw
// image with one damaged sync field may well be a whole number of 2048-byte
// sectors too.
void ScanPlainImage(const std::string& path, ScanView& view, const std::atomic<bool>* stop,
                    std::atomic<int64_t>* bytesRead, Outcome& outcome) {
  const OpenedFile file(NamedFile(path));
  const int64_t size = file.size();
  uint8_t head[SyncLength] = {};
  if (size < 0 || (size >= SyncLength && file.ReadAt(head, SyncLength, 0) != SyncLength)) {
    view.AddResult(UnreadableFileResult(path));
    outcome.failed = true;
    return;
  }
  const bool raw = size >= SyncLength && std::memcmp(head, SyncPattern, SyncLength) == 0;
  const int sectorSize = raw ? RawSectorSize : BlockSize;
  std::string problem;
  if (size == 0 && !platform::IsRegularFile(path))
    problem = "it is no regular file (a pipe or a device), which cannot be read at offsets";
  else if (size == 0)
    problem = "it holds no sector";
  else if (raw && size % RawSectorSize != 0)
    problem = "it opens with a sync field, as a raw image does, but its size, " + std::to_string(size) +
              " bytes, is no whole number of 2352-byte sectors";
  else if (!raw && size % BlockSize != 0)
    problem = "it does not open with a sync field, as a raw image does, and its size, " + std::to_string(size) +
              " bytes, is no whole number of 2048-byte sectors";
  if (!problem.empty()) {
    view.AddResult(UnreadableImageResult(path, problem));
    outcome.failed = true;
    return;
  }
  FileScan scan{view, path, size, stop, bytesRead};
  const Extent whole{raw ? TrackKind::Raw : TrackKind::Cooked, 0, size / sectorSize, 0, 0};
  ImageNames names(file, {whole});
  scan.names = &names;
  Finish(scan, scan.Scan(file, whole), true, outcome);
}

enum class SheetRead { Read, Unreadable, TooLarge };

SheetRead ReadSheet(const std::string& path, std::string& text) {
  const OpenedFile file(NamedFile(path));
  const int64_t size = file.size();
  if (size < 0) return SheetRead::Unreadable;
  if (size > MaxSheetBytes) return SheetRead::TooLarge;
  text.resize(static_cast<size_t>(size));
  return file.ReadAt(text.data(), size, 0) == size ? SheetRead::Read : SheetRead::Unreadable;
}

void ScanSheet(const std::string& sheetPath, ScanView& view, const std::atomic<bool>* stop,
               std::atomic<int64_t>* bytesRead, Outcome& outcome) {
  std::string text;
  const SheetRead read = ReadSheet(sheetPath, text);
  if (read != SheetRead::Read) {
    view.AddResult(read == SheetRead::TooLarge
                       ? BadSheetResult(sheetPath, 0, "it is larger than " + std::to_string(MaxSheetBytes >> 20) +
                                                          " MiB, which no cue sheet needs")
                       : UnreadableFileResult(sheetPath));
    outcome.failed = true;
    return;
  }
  const CueParse parse = ParseCueSheet(text);
  if (!parse.ok) {
    view.AddResult(BadSheetResult(sheetPath, parse.errorLine, parse.error));
    outcome.failed = true;
    return;
  }
  int64_t lba = FirstFileLba(parse.sheet);  // files follow one another on the disc
  for (const CueFile& cue : parse.sheet.files) {
    if (outcome.stopped) return;
    const bool allAudio = std::all_of(cue.tracks.begin(), cue.tracks.end(),
                                      [](const CueTrack& t) { return t.kind == TrackKind::Audio; });
    std::vector<ScanResult> audio;
    for (const CueTrack& t : cue.tracks)
      if (t.kind == TrackKind::Audio) audio.push_back(NotCheckedResult(sheetPath, t.number));
    const auto sayAudio = [&] {
      for (const ScanResult& r : audio) view.AddResult(r);
    };
    std::string path = ResolveCueFile(sheetPath, cue.name);
    if (path.empty() && allAudio) {
      sayAudio();  // nothing in it would be checked anyway
      continue;
    }
    if (path.empty()) {
      view.AddResult(UnreadableFileResult(CueFileAsWritten(sheetPath, cue.name)));
      sayAudio();
      outcome.failed = true;
      continue;
    }
    const OpenedFile file(NamedFile(path));
    const int64_t size = file.size();
    if (size < 0) {
      view.AddResult(UnreadableFileResult(path));
      outcome.failed = true;
      continue;
    }
    const FileLayout layout = LayOutFile(cue, size, lba);
    lba = layout.nextLba;
    if (!layout.problem.empty()) {
      view.AddResult(UnreadableImageResult(path, layout.problem));
      sayAudio();
      outcome.failed = true;
      continue;
    }
    view.ShowFileName(path);
    view.SetProgress(0);
    FileScan scan{view, path, size, stop, bytesRead};
    ImageNames names(file, layout.extents, &cue);
    scan.names = &names;
    const ExtentEnd end = ScanExtents(scan, file, layout.extents, audio);
    Finish(scan, end, !allAudio, outcome);
  }
}

}  // namespace

ImageOutcome ScanImage(const std::string& path, ScanView& view, const std::atomic<bool>* stopRequested,
                       std::atomic<int64_t>* bytesRead) {
  Outcome outcome;
  view.ShowFileName(path);
  view.SetProgress(0);
  if (EndsWithCue(path)) ScanSheet(path, view, stopRequested, bytesRead, outcome);
  else ScanPlainImage(path, view, stopRequested, bytesRead, outcome);
  if (outcome.stopped) view.AddResult(StoppedResult(outcome.stoppedIn.empty() ? path : outcome.stoppedIn, outcome.stoppedAt));
  view.ShowFileName({});
  return outcome.Result();
}
