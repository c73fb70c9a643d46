#include "platform/posix/FileRing.h"

#include <liburing.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace platform {
namespace {

// Room for a whole batch; the completions fit twice over by default.
constexpr unsigned RingEntries = RingCalls;

std::atomic<bool> allowed{true};

// Whether this process may have rings at all, with every operation the batches
// use: asked once, since a refusal (no io_uring in the kernel, a sysctl that
// turns it off, a container's seccomp filter) answers the same every time.
bool SystemHasRing() {
  static const bool has = [] {
    io_uring ring{};
    if (io_uring_queue_init(RingEntries, &ring, 0) != 0) return false;
    io_uring_probe* probe = io_uring_get_probe_ring(&ring);
    const bool all = probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
                     io_uring_opcode_supported(probe, IORING_OP_READ) &&
                     io_uring_opcode_supported(probe, IORING_OP_CLOSE);
    if (probe != nullptr) io_uring_free_probe(probe);
    io_uring_queue_exit(&ring);
    return all;
  }();
  return has;
}

// The calling thread's ring, set up at its first batch and gone with the thread.
class ThreadRing {
 public:
  ThreadRing() {
    if (!SystemHasRing()) return;
    // One thread submits and reaps, so the kernel may run the completions' work
    // when it is waited for rather than interrupting the thread for it.
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    if (io_uring_queue_init_params(RingEntries, &ring_, &params) == 0) {
      ready_ = true;
      return;
    }
    ring_ = {};
    ready_ = io_uring_queue_init(RingEntries, &ring_, 0) == 0;
  }
  ~ThreadRing() {
    if (ready_) io_uring_queue_exit(&ring_);
  }
  ThreadRing(const ThreadRing&) = delete;
  ThreadRing& operator=(const ThreadRing&) = delete;

  bool Run(RingCall* calls, size_t count) {
    if (!ready_) return false;
    std::fill_n(heard_, count, false);
    for (size_t i = 0; i < count; ++i) {
      io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
      RingCall& c = calls[i];
      switch (c.kind) {
        case RingCall::OpenAt: io_uring_prep_openat(sqe, c.fd, c.name, c.flags, 0); break;
        case RingCall::Read: io_uring_prep_read(sqe, c.fd, c.buffer, c.count, 0); break;
        case RingCall::Close: io_uring_prep_close(sqe, c.fd); break;
      }
      io_uring_sqe_set_data64(sqe, i);
    }
    size_t left = count;
    while (left > 0) {
      int r = io_uring_submit_and_wait(&ring_, 1);
      if (r < 0 && r != -EINTR && r != -EAGAIN && r != -EBUSY) {
        // Never seen. The calls not heard from count as failed, and the ring
        // goes, so that no late answer is taken for a later call's; an open
        // among them that did succeed keeps its handle until the process ends.
        for (size_t i = 0; i < count; ++i)
          if (!heard_[i]) calls[i].result = -EIO;
        io_uring_queue_exit(&ring_);
        ready_ = false;
        return true;
      }
      io_uring_cqe* cqe = nullptr;
      unsigned head = 0;
      unsigned seen = 0;
      io_uring_for_each_cqe(&ring_, head, cqe) {
        const size_t i = io_uring_cqe_get_data64(cqe);
        calls[i].result = cqe->res;
        heard_[i] = true;
        ++seen;
      }
      io_uring_cq_advance(&ring_, seen);
      left -= seen;
    }
    return true;
  }

 private:
  bool heard_[RingCalls] = {};

  io_uring ring_{};
  bool ready_ = false;
};

}  // namespace

bool RunOnRing(RingCall* calls, size_t count) {
  if (count == 0 || count > RingCalls || !allowed.load(std::memory_order_relaxed)) return false;
  thread_local ThreadRing ring;
  return ring.Run(calls, count);
}

void AllowRing(bool allow) { allowed.store(allow, std::memory_order_relaxed); }

bool RingWorksHere() { return allowed.load(std::memory_order_relaxed) && SystemHasRing(); }

}  // namespace platform
