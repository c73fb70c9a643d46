#include "ImageScan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "ChecksInOrder.h"
#include "ChunkCheck.h"
#include "CueSheet.h"
#include "ImageLayout.h"
#include "ImageNames.h"
#include "ImageReader.h"
#include "SectorPlace.h"
#include "engine/BufferLease.h"
#include "engine/FileReader.h"
#include "engine/FileScanner.h"
#include "engine/SectorBuilder.h"
#include "engine/SectorMatcher.h"
#include "engine/SignatureTable.h"
#include "platform/Cores.h"
#include "platform/Folder.h"
#include "results/ResultLines.h"

namespace {

constexpr int64_t MaxSheetBytes = 1 << 20;

// `named`: the user named it, so a pipe or FIFO is read as a stream and a block
// device at offsets. The files a sheet names are read at offsets only.
platform::FileRef FileAt(const std::string& path, bool named) {
  platform::FileRef file{nullptr, {}, path, platform::EntryType::Unknown};
  file.named = named;
  return file;
}

// A stream's extent: it ends where the stream does.
constexpr int64_t UntilTheEnd = INT64_MAX / RawSectorSize;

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
  int64_t size;  // -1: a stream
  const std::atomic<bool>* stop;
  std::atomic<int64_t>* bytesRead;
  FindCap cap{};
  bool capped = false;
  int64_t bytesDone = 0;
  int32_t shownPercent = -1;
  int workers = 0;         // threads that check its chunks; 0: as suits the sectors
  int64_t stoppedAt = -1;  // the file offset a stop left unchecked from
  int64_t streamTail = 0;  // bytes of a stream after its last whole sector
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

  void Progress(int64_t bytes) {
    bytesDone += bytes;
    if (bytesRead != nullptr) bytesRead->fetch_add(bytes, std::memory_order_relaxed);
    if (size < 0) {
      view.ShowBytesRead(bytesDone);
      return;
    }
    const int32_t percent = size > 0 ? ProgressPercent(bytesDone, size) : 100;
    if (percent != shownPercent) view.SetProgress(shownPercent = percent);
  }

  bool Stopping() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }

  ExtentEnd Scan(ImageReader& file, const Extent& e);
};

ExtentEnd FileScan::Scan(ImageReader& file, const Extent& e) {
  if (e.kind == TrackKind::Audio) return ExtentEnd::Done;
  const int64_t perChunk = SectorsPerChunk(e.kind);
  const int64_t chunks = (e.sectors + perChunk - 1) / perChunk;
  // A stream can be read only in order, by one thread. Building every sector as
  // the disc holds it costs more than reading it, and the cores share that work;
  // a raw sector needs no building, and on this kind of data two threads measured
  // slower than one (0.10 s against 0.08 s for 1 GiB, cat 0.06 s).
  int threads = workers;
  if (threads <= 0) threads = e.kind == TrackKind::Raw ? 1 : std::min(platform::UsableCores(), 4);
  if (file.IsStream()) threads = 1;
  ExtentEnd end = ExtentEnd::Done;
  int64_t index = 0;
  const auto check = [&](int64_t k, uint8_t* buffer) {
    if (Stopping()) return ChunkCheck{ChunkCheck::End::Stopped, {}, 0, 0};
    return CheckChunk(file, path, e, k, buffer);
  };
  const auto take = [&](ChunkCheck& chunk) {
    const int64_t k = index++;
    switch (chunk.end) {
      case ChunkCheck::End::Stopped:
        stoppedAt = e.offset + k * perChunk * SectorSizeOf(e.kind);
        end = ExtentEnd::Stopped;
        return false;
      case ChunkCheck::End::Unreadable:
        end = ExtentEnd::Unreadable;
        return false;
      case ChunkCheck::End::Whole:
      case ChunkCheck::End::StreamEnded:
        break;
    }
    for (const ScanResult& find : chunk.finds)
      if (!Report(find)) return false;
    Progress(chunk.bytes);
    if (chunk.end != ChunkCheck::End::StreamEnded) return true;
    streamTail = chunk.tail;
    return false;
  };
  CheckChunksInOrder(chunks, threads, check, take);
  return end;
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
ExtentEnd ScanExtents(FileScan& scan, ImageReader& file, const std::vector<Extent>& extents,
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

// Why an image of `size` bytes cannot be checked as the kind its content says;
// empty when it can.
std::string SizeProblem(int64_t size, bool raw) {
  if (size == 0) return "it holds no sector";
  if (raw && size % RawSectorSize != 0)
    return "it opens with a sync field, as a raw image does, but its size, " + std::to_string(size) +
           " bytes, is no whole number of 2352-byte sectors";
  if (!raw && size % BlockSize != 0)
    return "it does not open with a sync field, as a raw image does, and its size, " + std::to_string(size) +
           " bytes, is no whole number of 2048-byte sectors";
  return {};
}

// An image without a sheet: raw when its first sector opens with a sync field,
// cooked Mode 1 otherwise. Its content says which, never its size alone: a raw
// image with one damaged sync field may well be a whole number of 2048-byte
// sectors too. A stream (a pipe, a FIFO, standard input) is read as it comes, so
// an image can be checked while it is being written; its size is known, and
// judged, only at its end.
void ScanPlainImage(const std::string& path, ScanView& view, const std::atomic<bool>* stop,
                    std::atomic<int64_t>* bytesRead, int workers, Outcome& outcome) {
  const OpenedFile file(FileAt(path, true));
  if (!file.IsOpen()) {
    const std::string why = platform::WhyNotAFile(path);
    view.AddResult(why.empty() ? UnreadableFileResult(path) : UnreadableImageResult(path, why));
    outcome.failed = true;
    return;
  }
  ImageReader reader(file, stop);
  const int64_t size = file.size();
  uint8_t head[SyncLength] = {};
  const int64_t headBytes = size == 0 ? 0 : reader.ReadAt(head, SyncLength, 0);
  if (headBytes == platform::StreamStopped) {
    outcome.stopped = true;
    outcome.stoppedIn = path;
    outcome.stoppedAt = 0;
    return;
  }
  if (headBytes < 0 || (size >= SyncLength && headBytes != SyncLength)) {
    view.AddResult(UnreadableFileResult(path));
    outcome.failed = true;
    return;
  }
  const bool raw = headBytes == SyncLength && std::memcmp(head, SyncPattern, SyncLength) == 0;
  const int sectorSize = raw ? RawSectorSize : BlockSize;
  std::string problem = reader.IsStream() ? std::string() : SizeProblem(size, raw);
  if (!problem.empty()) {
    view.AddResult(UnreadableImageResult(path, problem));
    outcome.failed = true;
    return;
  }
  FileScan scan{view, path, size, stop, bytesRead};
  scan.workers = workers;
  const TrackKind kind = raw ? TrackKind::Raw : TrackKind::Cooked;
  const int64_t sectors = reader.IsStream() ? UntilTheEnd : size / sectorSize;
  const Extent whole{kind, 0, sectors, 0, 0};
  // A stream cannot be read twice: its finds stay unnamed.
  std::optional<ImageNames> names;
  if (!reader.IsStream()) scan.names = &names.emplace(file, std::vector<Extent>{whole});
  const ExtentEnd end = scan.Scan(reader, whole);
  // A stream cut off inside a sector, or empty, is judged as a file of its size
  // would have been; its finds before that stand.
  if (reader.IsStream() && end == ExtentEnd::Done && !scan.capped)
    problem = SizeProblem(scan.bytesDone + scan.streamTail, raw);
  if (!problem.empty()) {
    if (scan.cap.Count() > 0) outcome.found = true;
    view.AddResult(UnreadableImageResult(path, problem));
    outcome.failed = true;
    return;
  }
  Finish(scan, end, true, outcome);
}

enum class SheetRead { Read, Unreadable, TooLarge };

SheetRead ReadSheet(const std::string& path, std::string& text) {
  const OpenedFile file(FileAt(path, false));
  const int64_t size = file.size();
  if (size < 0) return SheetRead::Unreadable;
  if (size > MaxSheetBytes) return SheetRead::TooLarge;
  text.resize(static_cast<size_t>(size));
  return file.ReadAt(text.data(), size, 0) == size ? SheetRead::Read : SheetRead::Unreadable;
}

void ScanSheet(const std::string& sheetPath, ScanView& view, const std::atomic<bool>* stop,
               std::atomic<int64_t>* bytesRead, int workers, Outcome& outcome) {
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
    const OpenedFile file(FileAt(path, false));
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
    scan.workers = workers;
    ImageNames names(file, layout.extents, &cue);
    scan.names = &names;
    ImageReader reader(file, stop);
    const ExtentEnd end = ScanExtents(scan, reader, layout.extents, audio);
    Finish(scan, end, !allAudio, outcome);
  }
}

}  // namespace

ImageOutcome ScanImage(const std::string& path, ScanView& view, const std::atomic<bool>* stopRequested,
                       std::atomic<int64_t>* bytesRead, int workers) {
  Outcome outcome;
  view.ShowFileName(path);
  view.SetProgress(0);
  if (EndsWithCue(path)) ScanSheet(path, view, stopRequested, bytesRead, workers, outcome);
  else ScanPlainImage(path, view, stopRequested, bytesRead, workers, outcome);
  if (outcome.stopped) view.AddResult(StoppedResult(outcome.stoppedIn.empty() ? path : outcome.stoppedIn, outcome.stoppedAt));
  view.ShowFileName({});
  return outcome.Result();
}
