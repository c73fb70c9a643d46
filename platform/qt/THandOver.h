#pragma once
// The poster on Qt's event loop: changes from any thread run on the thread of
// a QObject (the UI thread). A posting thread only writes to a descriptor the
// loop watches; it never touches Qt's own queues, whose locks are invisible to
// the thread sanitizer and whose scans grow with what waits in them.
#include <QObject>
#include <QPointer>
#include <memory>

#include "platform/Poster.h"

class QSocketNotifier;

namespace platform::qt {

class THandOver : public TPoster, public std::enable_shared_from_this<THandOver> {
 public:
  // Made on the context's thread. The ops run there. Dropping the context
  // detaches the hand-over.
  static std::shared_ptr<THandOver> Create(QObject* context);
  ~THandOver() override;

 protected:
  bool Wake() override;
  void Forget() override;

 private:
  THandOver() = default;
  // On the context's thread, when the descriptor is readable.
  void Woken();

  int wakeFd_ = -1;
  QPointer<QSocketNotifier> notifier_;  // a child of the context
};

}  // namespace platform::qt
