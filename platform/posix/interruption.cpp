#include "platform/interruption.h"

#include <signal.h>

#include <initializer_list>

namespace pelunar {

namespace {

// The signal that asked us to stop, 0 for none. Only the handler writes it.
volatile sig_atomic_t requestedBy = 0;

extern "C" void noteRequest(int signal) {
    if (requestedBy == 0) requestedBy = signal;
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

bool interruptRequested() { return requestedBy != 0; }

int interruptExitStatus() { return requestedBy == 0 ? 0 : 128 + requestedBy; }

} // namespace pelunar
