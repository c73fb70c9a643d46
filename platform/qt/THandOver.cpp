#include "THandOver.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform::qt {

// Lives on the context's thread, as its child, and turns a posted event into a
// drain. It reads nothing from the event: the event is made on the posting
// thread, and the only order ThreadSanitizer can see is through our mutex.
class THandOver::Receiver : public QObject {
 public:
  Receiver(QObject* parent, std::weak_ptr<THandOver> owner)
      : QObject(parent), owner_(std::move(owner)) {}

 protected:
  void customEvent(QEvent*) override {
    if (auto owner = owner_.lock()) owner->Drain();
  }

 private:
  std::weak_ptr<THandOver> owner_;
};

namespace {
const QEvent::Type DrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

std::shared_ptr<THandOver> THandOver::Create(QObject* context) {
  std::shared_ptr<THandOver> self(new THandOver());
  self->receiver_ = new Receiver(context, self);
  std::weak_ptr<THandOver> weak = self;
  QObject::connect(context, &QObject::destroyed, [weak] {
    if (auto owner = weak.lock()) owner->Detach();
  });
  return self;
}

THandOver::~THandOver() = default;

void THandOver::Post(Op op) {
  std::lock_guard lock(mutex_);
  if (detached_.load(std::memory_order_relaxed)) return;
  pending_.push_back(std::move(op));
  if (drainQueued_) return;
  drainQueued_ = true;
  // Posted under the lock, so that the drain, which takes it first, is ordered
  // after everything this thread did before.
  QCoreApplication::postEvent(receiver_, new QEvent(DrainEvent));
}

void THandOver::Detach() {
  std::vector<Op> dropped;
  std::lock_guard lock(mutex_);
  detached_.store(true, std::memory_order_release);
  dropped.swap(pending_);
  receiver_ = nullptr;
  // `dropped` dies after the lock is released: an op may own things whose
  // destructors post again.
}

void THandOver::Drain() {
  std::vector<Op> ops;
  {
    std::lock_guard lock(mutex_);
    drainQueued_ = false;
    if (detached_.load(std::memory_order_relaxed)) return;
    ops.swap(pending_);
  }
  for (size_t i = 0; i < ops.size() && !Detached(); ++i) {
    try {
      ops[i]();
    } catch (...) {
      // The rest still runs, after the error has been shown: a lost change
      // could leave the window in its scanning look for good.
      std::lock_guard lock(mutex_);
      if (!detached_.load(std::memory_order_relaxed)) {
        pending_.insert(pending_.begin(), std::make_move_iterator(ops.begin() + i + 1),
                        std::make_move_iterator(ops.end()));
        if (!pending_.empty() && !drainQueued_) {
          drainQueued_ = true;
          QCoreApplication::postEvent(receiver_, new QEvent(DrainEvent));
        }
      }
      throw;
    }
  }
}

}  // namespace platform::qt
