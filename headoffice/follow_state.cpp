/*
 * Keeps the follower's state in a small tab-separated file in the office folder: the last applied
 * document, its board counts, the last refusal, when the follower went offline, and a hold.
 * followStateText and parseFollowState convert between the struct and this text under a fixed
 * heading. FollowStateKeeper loads the state once; each event edits a copy, and save() writes only
 * on change, passing write failures to its callback instead of throwing.
 */
#include "headoffice/follow_state.h"

#include <algorithm>

#include "files/office_paths.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "text/decimal_text.h"
#include "text/tab_fields.h"
#include "text/text_lines.h"

namespace pelunar {

namespace {

// A file whose first line differs from this heading is not read at all.
constexpr std::string_view kHeading = "PELUNAR follow state 1";
// More boards than any office has: a damaged state, not a count to show.
constexpr int kMostBoards = 100000;

int countOf(const std::string& text) {
    const auto n = parseInt32(text);
    // Unparsable counts become 0, and out-of-range counts are clamped: -3 gives 0 and 250000 gives
    // 100000.
    return n ? std::clamp(*n, 0, kMostBoards) : 0;
}

} // namespace

std::string followStateText(const FollowState& s) {
    std::string text = std::string(kHeading) + "\n";
    text += "applied\t" + tabField(s.applied) + "\t" + tabField(s.signedBy) + "\t" +
            (s.signatureVerified ? "verified" : "unchecked") + "\n";
    text += "boards\t" + decimalText(s.boardsTook) + "\t" + decimalText(s.boardsSetUp) + "\n";
    // No refused line is written while the refusal is empty, whatever the refused time holds.
    if (!s.refusal.empty()) text += "refused\t" + tabField(s.refused) + "\t" + tabField(s.refusal) + "\n";
    if (!s.offlineSince.empty()) text += "offline\t" + tabField(s.offlineSince) + "\n";
    if (!s.heldUntil.empty()) text += "held\t" + tabField(s.heldUntil) + "\n";
    return text;
}

std::optional<FollowState> parseFollowState(std::string_view utf8) {
    const TextLines lines = splitLines(utf8);
    // Lines with an unknown key or too few fields are skipped, and a later line with the same key
    // overrides an earlier one.
    if (lines.empty() || lines.front() != kHeading) return std::nullopt;
    FollowState s;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const auto f = tabFields(lines[n]);
        if (f[0] == "applied" && f.size() >= 4) {
            s.applied = f[1];
            s.signedBy = f[2];
            // Any text but "verified" reads as unchecked.
            s.signatureVerified = f[3] == "verified";
        } else if (f[0] == "boards" && f.size() >= 3) {
            s.boardsTook = countOf(f[1]);
            s.boardsSetUp = countOf(f[2]);
        } else if (f[0] == "refused" && f.size() >= 3) {
            s.refused = f[1];
            s.refusal = f[2];
        } else if (f[0] == "offline" && f.size() >= 2) {
            s.offlineSince = f[1];
        } else if (f[0] == "held" && f.size() >= 2) {
            s.heldUntil = f[1];
        }
    }
    return s;
}

std::optional<FollowState> readFollowState(const std::string& folder) {
    const std::string path = officeFilePath(folder, kFollowStateFile);
    try {
        // A missing, unreadable or malformed file each gives nullopt; the keeper then starts from
        // a default state.
        if (fileExists(path)) return parseFollowState(readWholeFile(path));
    } catch (const Error&) {
    }
    return std::nullopt;
}

void writeFollowState(const std::string& folder, const FollowState& state) {
    writeWholeFile(officeFilePath(folder, kFollowStateFile), followStateText(state));
}

FollowStateKeeper::FollowStateKeeper(std::string folder, std::function<void(const std::string&)> problem)
    : folder_(std::move(folder)), problem_(std::move(problem)), state_(readFollowState(folder_).value_or(FollowState{})) {}

void FollowStateKeeper::save(FollowState next) {
    // state_ is replaced even when the write fails, so a later identical save does not try to
    // write again.
    if (next == state_) return;
    state_ = std::move(next);
    try {
        writeFollowState(folder_, state_);
    } catch (const Error& e) {
        if (problem_) problem_(e.what());
    }
}

void FollowStateKeeper::applied(const DocumentStatus& status) {
    FollowState next = state_;
    next.applied = status.issued;
    next.signedBy = status.signedBy;
    next.signatureVerified = status.signatureVerified;
    // Counts restart for each document. Skipped boards count in neither; for example, Done,
    // Mismatch and Skipped give 1 took out of 2 set up.
    next.boardsTook = 0;
    next.boardsSetUp = 0;
    for (const auto& b : status.boards) {
        if (b.outcome == Outcome::Skipped) continue;
        ++next.boardsSetUp;
        if (b.outcome == Outcome::Done) ++next.boardsTook;
    }
    // A newly applied document clears the last refusal but keeps the hold and the offline time.
    next.refused.clear();
    next.refusal.clear();
    save(std::move(next));
}

void FollowStateKeeper::refused(const std::string& issued, const std::string& reason) {
    FollowState next = state_;
    next.refused = issued;
    next.refusal = reason;
    save(std::move(next));
}

void FollowStateKeeper::held(const std::string& effective) {
    FollowState next = state_;
    next.heldUntil = effective;
    save(std::move(next));
}

void FollowStateKeeper::heldNoMore() {
    FollowState next = state_;
    next.heldUntil.clear();
    save(std::move(next));
}

void FollowStateKeeper::offline(const std::string& since) {
    // Only the first offline time is kept until online() clears it.
    if (!state_.offlineSince.empty()) return;
    FollowState next = state_;
    next.offlineSince = since;
    save(std::move(next));
}

void FollowStateKeeper::online() {
    FollowState next = state_;
    next.offlineSince.clear();
    save(std::move(next));
}

} // namespace pelunar
