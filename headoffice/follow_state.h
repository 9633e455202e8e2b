#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pelunar {

// What the head office's follower tells the office's own programs (the window's bar)
// about the link, kept in the office folder: the last document the boards were given,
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

} // namespace pelunar
