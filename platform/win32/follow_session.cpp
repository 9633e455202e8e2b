/*
 * Forwards each FollowSession call to a FollowWindow that is made with the session's name and ends
 * with it.
 */
#include "platform/follow_session.h"

#include "platform/win32/follow_window.h"

namespace pelunar {

struct FollowSession::State {
    explicit State(const std::string& name) : window(name) {}
    win32::FollowWindow window;
};

FollowSession::FollowSession(const std::string& name) : state_(std::make_unique<State>(name)) {}
FollowSession::~FollowSession() = default;
bool FollowSession::hearsSessionEnd() const { return state_->window.valid(); }
bool FollowSession::first() const { return state_->window.first(); }
bool FollowSession::stopRequested() const { return state_->window.stopRequested(); }
bool FollowSession::sessionEnds() const { return state_->window.sessionEnds(); }
// Returns early once a stop is requested, because the window waits on its stop event.
void FollowSession::wait(std::chrono::milliseconds wait) const { state_->window.wait(wait); }
// Lets a session-end handler return before its 4.5-second wait runs out.
void FollowSession::finished() { state_->window.finished(); }

} // namespace pelunar
