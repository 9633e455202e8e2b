#include "platform/interruption.h"

#include <windows.h>

#include <atomic>

namespace pelunar {

namespace {

// The exit status of the event that asked us to stop, 0 for none; the handler runs
// on a thread of its own.
std::atomic<int> requestedStatus{0};

// The statuses a POSIX shell would show for the nearest signal.
constexpr int kInterruptedByCtrlC = 128 + 2;  // SIGINT
constexpr int kInterruptedByClose = 128 + 1;  // SIGHUP: the console went away
constexpr int kInterruptedBySystem = 128 + 15; // SIGTERM: log-off or shutdown

// Windows ends the process as soon as the handler of a close, log-off or shutdown event
// returns; the wait gives the exchange time to end and release the port (the system
// allows about five seconds). The program's exit ends this thread with it.
constexpr DWORD kCloseGrace = 4500;

BOOL WINAPI noteRequest(DWORD event) {
    int status = kInterruptedByCtrlC;
    bool closing = false;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        break;
    case CTRL_CLOSE_EVENT:
        status = kInterruptedByClose;
        closing = true;
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        status = kInterruptedBySystem;
        closing = true;
        break;
    default:
        return FALSE;
    }
    int none = 0;
    requestedStatus.compare_exchange_strong(none, status);
    if (closing) ::Sleep(kCloseGrace);
    return TRUE;
}

} // namespace

void installInterruptHandlers() { ::SetConsoleCtrlHandler(noteRequest, TRUE); }

bool interruptRequested() { return requestedStatus.load() != 0; }

int interruptExitStatus() { return requestedStatus.load(); }

// The console's handler only notes a request, and the follower looks at it between
// documents, so there is nothing to hold back here.
struct StopRequestsHeld::Saved {};
StopRequestsHeld::StopRequestsHeld() = default;
StopRequestsHeld::~StopRequestsHeld() = default;

} // namespace pelunar
