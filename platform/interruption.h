#pragma once
#include <chrono>
#include <memory>

namespace pelunar {

// A request from outside to stop (Ctrl-C, SIGTERM, a closed terminal or console). The
// default ending would kill the program with the port still marked exclusive, locking
// every later run out; instead the request is noted, the board link ends its exchange
// within one byte's wait, and the program releases the port before it exits.
//
// Installs the handlers; until then no request is ever noted. Call once, early.
void installInterruptHandlers();
// True once a request has come; it stays true.
bool interruptRequested();
// The exit status that tells the caller how the program was stopped: 128 + the
// signal's number (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP); 0 when no
// request came.
int interruptExitStatus();
// Waits `wait`, less when a stop request comes meanwhile.
void waitUnlessInterrupted(std::chrono::milliseconds wait);

// Holds stop requests back while it lives, on the thread that made it and the ones it
// starts; a request that came meanwhile is noted when it ends. Boards being written
// are finished first: a frame cut in half leaves a board blank.
class StopRequestsHeld {
public:
    StopRequestsHeld();
    ~StopRequestsHeld();
    StopRequestsHeld(const StopRequestsHeld&) = delete;
    StopRequestsHeld& operator=(const StopRequestsHeld&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

} // namespace pelunar
