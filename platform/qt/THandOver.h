#pragma once
// The poster on Qt's event queue: changes from any thread run on the thread of
// a QObject (the UI thread), behind one posted event however many wait.
#include <QObject>
#include <memory>

#include "platform/Poster.h"

namespace platform::qt {

class THandOver : public TPoster, public std::enable_shared_from_this<THandOver> {
 public:
  // Made on the context's thread. The ops run there. Dropping the context
  // detaches the hand-over.
  static std::shared_ptr<THandOver> Create(QObject* context);
  ~THandOver() override;

 protected:
  void Wake() override;
  void Forget() override { receiver_ = nullptr; }

 private:
  class Receiver;
  THandOver() = default;

  Receiver* receiver_ = nullptr;  // a child of the context; guarded by the poster's lock
};

}  // namespace platform::qt
