#include "THandOver.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>
#include <system_error>

namespace platform::qt {

std::shared_ptr<THandOver> THandOver::Create(QObject* context) {
  std::shared_ptr<THandOver> self(new THandOver());
  self->wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (self->wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  auto* notifier = new QSocketNotifier(self->wakeFd_, QSocketNotifier::Read, context);
  self->notifier_ = notifier;
  std::weak_ptr<THandOver> weak = self;
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [weak] {
    if (auto owner = weak.lock()) owner->Woken();
  });
  QObject::connect(context, &QObject::destroyed, [weak] {
    if (auto owner = weak.lock()) owner->Detach();
  });
  return self;
}

THandOver::~THandOver() {
  // The notifier no longer watches it: Detach disabled it, or the context
  // took it along.
  if (notifier_) notifier_->setEnabled(false);
  ::close(wakeFd_);
}

bool THandOver::Wake() {
  const uint64_t one = 1;
  // Only fails when the counter is full, and then a wake-up is pending anyway.
  (void)!::write(wakeFd_, &one, sizeof one);
  return true;
}

void THandOver::Forget() {
  // On the context's thread, as Detach is.
  if (notifier_) notifier_->setEnabled(false);
}

void THandOver::Woken() {
  uint64_t count = 0;
  (void)!::read(wakeFd_, &count, sizeof count);
  Drain();
}

}  // namespace platform::qt
