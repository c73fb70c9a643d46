#include "THandOver.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform::qt {

// Lives on the context's thread, as its child, and turns a posted event into a
// drain. It reads nothing from the event: the event is made on the posting
// thread, and the only order ThreadSanitizer can see is through the poster's lock.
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

void THandOver::Wake() { QCoreApplication::postEvent(receiver_, new QEvent(DrainEvent)); }

}  // namespace platform::qt
