#pragma once
// The result list's lines as 8-bit strings: each line keeps its exact bytes, so
// a file name that is not valid UTF-8 is shown readably and saved unchanged.
#include <QAbstractListModel>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace platform::qt {

// Valid UTF-8 as text; every byte that is not part of a valid sequence, and
// every control character, as \xNN.
QString ReadableText(std::string_view bytes);

class TLineList : public QAbstractListModel {
  Q_OBJECT

 public:
  // The line's exact bytes, as a QByteArray.
  static constexpr int BytesRole = Qt::UserRole;

  explicit TLineList(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const { return lines_[static_cast<size_t>(index)]; }
  const std::vector<std::string>& Lines() const { return lines_; }

  void Add(std::string line);
  // One insertion for the whole batch: a scan hands lines over in batches, and
  // views relayout once per insertion.
  void Append(std::vector<std::string> lines);
  void Clear();

  // Each line's bytes followed by CR LF, nothing else. False when the device
  // does not take every byte.
  bool WriteTo(QIODevice& device) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace platform::qt
