/*
 * Turns lines of raw bytes into display text and serves them as a list model. ReadableText walks
 * the bytes one sequence at a time, decoding each well-formed UTF-8 sequence and escaping
 * everything else. data gives that text for display and for tool tips, and the untouched bytes
 * under BytesRole. Append adds a whole batch under one row insertion, and WriteTo streams every
 * line with CR LF in chunks of about 64 KiB.
 */
#include "TLineList.h"

#include <QIODevice>

namespace platform::qt {

namespace {

// Length of the well-formed UTF-8 sequence at the start of s, or 0: no overlong
// forms, no surrogates, nothing above U+10FFFF.
size_t Utf8SequenceLength(std::string_view s, char32_t& codePoint) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    // The narrowed bounds on the second byte reject overlong forms (E0 followed by less than A0)
    // and surrogates (ED followed by more than 9F).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    // F0 followed by less than 90 would be overlong; F4 followed by more than 8F would go past
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is invalid: its lead is escaped, and the
  // continuation bytes that follow fail as leads and are escaped too.
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(i);
    // Example: E2 82 AC passes, giving ((2 << 6) | 0x02) << 6 | 0x2C = 0x20AC.
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  return length;
}

void AppendEscaped(QString& out, unsigned char byte) {
  static const char digits[] = "0123456789ABCDEF";
  out += QLatin1String("\\x");
  out += QLatin1Char(digits[byte >> 4]);
  out += QLatin1Char(digits[byte & 0x0F]);
}

}  // namespace

QString ReadableText(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    const size_t length = Utf8SequenceLength(bytes, codePoint);
    // An invalid byte is escaped on its own and decoding resumes at the next byte, so one bad byte
    // costs none of the valid text after it.
    if (length == 0) {
      AppendEscaped(out, static_cast<unsigned char>(bytes.front()));
      bytes.remove_prefix(1);
      continue;
    }
    // Only C0 controls and DEL are tested, all single bytes, so the cast to one byte is exact; tab
    // and newline come out as \x09 and \x0A.
    if (codePoint < 0x20 || codePoint == 0x7F) {
      AppendEscaped(out, static_cast<unsigned char>(codePoint));
    } else {
      out += QString::fromUcs4(&codePoint, 1);
    }
    bytes.remove_prefix(length);
  }
  return out;
}

TLineList::TLineList(QObject* parent) : QAbstractListModel(parent) {}

int TLineList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant TLineList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  const std::string& line = lines_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return ReadableText(line);
    case Qt::ToolTipRole:
      // The whole line, which the list cuts at its edge. Tool tips take markup,
      // and a file name may look like markup.
      return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(ReadableText(line).toHtmlEscaped());
    case BytesRole:
      return QByteArray(line.data(), static_cast<qsizetype>(line.size()));
    default:
      return {};
  }
}

void TLineList::Add(std::string line) {
  std::vector<std::string> batch;
  batch.push_back(std::move(line));
  Append(std::move(batch));
}

void TLineList::Append(std::vector<std::string> lines) {
  if (lines.empty()) return;
  const int first = Count();
  // Views must hear of the rows before the vector changes; with 3 lines and a batch of 2, rows 3
  // to 4 are announced.
  beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
  // An empty list takes over the batch's vector whole instead of moving its strings across one at
  // a time.
  if (lines_.empty()) {
    lines_ = std::move(lines);
  } else {
    lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                  std::make_move_iterator(lines.end()));
  }
  endInsertRows();
}

void TLineList::Clear() {
  if (lines_.empty()) return;
  beginResetModel();
  lines_.clear();
  // clear alone keeps the buffer; shrink_to_fit hands it back after a large result list.
  lines_.shrink_to_fit();
  endResetModel();
}

bool TLineList::WriteTo(QIODevice& device) const {
  // Gathered into sizeable chunks: a million short lines are not a million writes.
  constexpr size_t ChunkSize = 1 << 16;
  std::string chunk;
  // The headroom lets a chunk usually take the line that carries it past ChunkSize without
  // reallocating.
  chunk.reserve(ChunkSize + 512);
  const auto flush = [&] {
    const auto size = static_cast<qint64>(chunk.size());
    const bool ok = device.write(chunk.data(), size) == size;
    // The chunk is emptied even when the write fell short; the caller gets false and no later line
    // is written.
    chunk.clear();
    return ok;
  };
  for (const std::string& line : lines_) {
    chunk += line;
    chunk += "\r\n";
    if (chunk.size() >= ChunkSize && !flush()) return false;
  }
  // The last partial chunk is written here; an empty list writes nothing and returns true.
  return chunk.empty() || flush();
}

}  // namespace platform::qt
