#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "headoffice/rates_document.h"

namespace pelunar {

// What the head office's follower tells the office's own programs (the window's bar)
// about the connection, kept in the office folder: the last document the boards were given,
// how many took it, the last document refused, and since when the broker is out of
// reach. The status document tells the head office; this tells the cashier.
inline constexpr const char* kFollowStateFile = ".pelunar-follow-state";

struct FollowState {
    std::string applied;   // the `issued` of the last document applied; empty: none yet
    std::string signedBy;  // the key that signed it; empty: it was not signed
    bool signatureVerified = false;
    int boardsTook = 0;    // of the boards set up when it was applied
    int boardsSetUp = 0;
    std::string refused;   // the `issued` of a document refused since (may be empty)
    std::string refusal;   // why, in the office's words (Windows-1251); empty: none refused
    std::string offlineSince; // ISO 8601 of the moment the broker went away; empty: linked
    // A document held until its time: when it takes effect (`effective`, as it came);
    // empty: none is held.
    std::string heldUntil;
    bool operator==(const FollowState&) const = default;
};

std::string followStateText(const FollowState& state);
// None for a text that is not a follower's state; lines not understood are passed over.
std::optional<FollowState> parseFollowState(std::string_view utf8);

// The state in `folder`, or none when there is none or it cannot be read: the window
// shows what it can, and a state half written is replaced in a moment.
std::optional<FollowState> readFollowState(const std::string& folder);
// Replaces the state whole; raises Error when it cannot.
void writeFollowState(const std::string& folder, const FollowState& state);

// The follower's state as it goes along, written whenever it changes; what it held is
// taken up again after a restart. A state that cannot be written is told through
// `problem` (the system's words) and the follower goes on: it is the cashier's view,
// not the office's record.
class FollowStateKeeper {
public:
    FollowStateKeeper(std::string folder, std::function<void(const std::string&)> problem);

    // The document the boards were given, and how many of them took it: a refusal
    // told before it is over.
    void applied(const DocumentStatus& status);
    // A document refused; the boards show what they showed.
    void refused(const std::string& issued, const std::string& reason);
    // A document held until `effective`, and none held any more (applied, refused or
    // replaced).
    void held(const std::string& effective);
    void heldNoMore();
    // The broker out of reach since `since` (the first moment is kept), and back.
    void offline(const std::string& since);
    void online();
    const FollowState& state() const { return state_; }

private:
    void save(FollowState next);

    std::string folder_;
    std::function<void(const std::string&)> problem_;
    FollowState state_;
};

} // namespace pelunar
