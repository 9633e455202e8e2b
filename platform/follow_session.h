#pragma once
#include <chrono>
#include <memory>
#include <string>

namespace pelunar {

// A follow program's hold on the user's session, by the name of its office folder's
// logon entry. On Windows a window, never shown, that hears the session's end (log-off,
// shutdown) and a request to close, and holds the session's end back until finished()
// for a few seconds, so that the board being written is done. Windows only
// (pelunar-follow.exe): on Linux the follower is a service, ended by its signals.
class FollowSession {
public:
    explicit FollowSession(const std::string& name);
    ~FollowSession();
    FollowSession(const FollowSession&) = delete;
    FollowSession& operator=(const FollowSession&) = delete;

    // False when nothing can hear the session's end: the program's own end alone stops it.
    bool hearsSessionEnd() const;
    // False when a follow program of the same name runs already in this session: two
    // would take turns at the same boards.
    bool first() const;
    bool stopRequested() const;
    // True when the stop request is the session's end rather than a request to close.
    bool sessionEnds() const;
    // Waits `wait`, less when a stop is requested meanwhile.
    void wait(std::chrono::milliseconds wait) const;
    // The program's work is over: a session's end may go on.
    void finished();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace pelunar
