#include "platform/interruption.h"

#include <signal.h>

#include <atomic>
#include <initializer_list>

namespace pelunar {

namespace {

// The signal that asked us to stop, 0 for none. Only the handler writes it; the
// lines' threads read it, so it is atomic (and lock-free, as a handler needs).
std::atomic<int> requestedBy{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteRequest(int signal) {
    int none = 0;
    requestedBy.compare_exchange_strong(none, signal);
}

} // namespace

void installInterruptHandlers() {
    struct sigaction action{};
    action.sa_handler = noteRequest;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in progress comes back early, and the link looks at the
    // request before its next byte.
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started us stays ignored: `nohup pelunarctl ...`
        // must outlive its terminal, and a background job must not stop on Ctrl-C.
        struct sigaction before{};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

bool interruptRequested() { return requestedBy.load() != 0; }

int interruptExitStatus() {
    const int by = requestedBy.load();
    return by == 0 ? 0 : 128 + by;
}

struct StopRequestsHeld::Saved {
    sigset_t before{};
};

StopRequestsHeld::StopRequestsHeld() : saved_(std::make_unique<Saved>()) {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
    ::pthread_sigmask(SIG_BLOCK, &held, &saved_->before);
}

StopRequestsHeld::~StopRequestsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_->before, nullptr); }

} // namespace pelunar
