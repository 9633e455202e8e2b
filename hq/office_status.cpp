/*
 * Turns the raw status payload an office publishes on the broker into a bounded OfficeStatus, and
 * writes one back out as the JSON the record keeps. readOfficeStatus checks size and nesting depth
 * before it parses. Each kept field then goes through text or escapeUntrusted, so every string is
 * escaped and capped, and boardsOf, shownOf and refusalOf handle the nested parts.
 * storedStatusJson writes only keys that readOfficeStatus looks for, under the names it reads
 * first. readOnlineFlag and splitStatusTopic handle the other payload and the topic each arrives
 * on.
 */
#include "hq/office_status.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "hq/registry.h"
#include "hq/untrusted_text.h"
#include "office/outcome.h"
#include "text/cp1251.h"

namespace pelunar::hq {

namespace {

using nlohmann::json;

// The result of a status that could not be read. storedStatusJson writes it beside an unreadable
// mark, so reading the stored text back lands here again.
constexpr const char* kUnreadable = "unreadable";
// Nesting deeper than a status ever has is refused before the parser sees it.
constexpr int kMaxDepth = 8;


// Returns empty when the member is missing or not a string, so callers treat absent, wrong-typed
// and empty alike. Otherwise it returns the string escaped and cut to `limit` bytes.
std::string text(const json& object, const char* name, std::size_t limit) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return {};
    return escapeUntrusted(it->get_ref<const std::string&>(), limit);
}

// The journal's words for a written and a skipped board are converted from CP1251 once, on first
// use, and kept for the process. Any Outcome other than Done yields the skipped word.
const std::string& word(Outcome outcome) {
    static const std::string taken = cp1251::toUtf8(outcomeWord(Outcome::Done));
    static const std::string skipped = cp1251::toUtf8(outcomeWord(Outcome::Skipped));
    return outcome == Outcome::Done ? taken : skipped;
}

// A text shown on a board is kept as sent, blanks and all: they are the board's dark
// positions.
std::vector<std::array<std::string, 3>> shownOf(const json& board) {
    std::vector<std::array<std::string, 3>> rows;
    const auto list = board.find("shown");
    // With no list there are no rows, and storedStatusJson then leaves "shown" out.
    if (list == board.end() || !list->is_array()) return rows;
    for (const auto& row : *list) {
        // Rows past kMaxShownRows are dropped, and the ones before them are kept.
        if (rows.size() == kMaxShownRows) break;
        // One malformed row discards the whole list, so a board never carries a partial picture.
        if (!row.is_array() || row.size() != 3) return {};
        std::array<std::string, 3> texts;
        for (std::size_t k = 0; k < 3; ++k) {
            if (!row[k].is_string()) return {};
            texts[k] = escapeUntrusted(row[k].get_ref<const std::string&>(), kMaxShownText);
        }
        rows.push_back(std::move(texts));
    }
    return rows;
}

// Each entry, up to kMaxStatusBoards, becomes one BoardState. An entry that is not an object still
// yields a board, with defaults and an empty result.
std::vector<BoardState> boardsOf(const json& status) {
    std::vector<BoardState> boards;
    const auto list = status.find("boards");
    if (list == status.end() || !list->is_array()) return boards;
    for (const auto& b : *list) {
        if (boards.size() == kMaxStatusBoards) break;
        BoardState board;
        if (b.is_object()) {
            if (const auto n = b.find("board"); n != b.end() && n->is_number_integer()) {
                const auto value = n->get<long long>();
                // A number outside 1..1000 becomes 0, which storedStatusJson treats as no number
                // and omits.
                board.board = value >= 1 && value <= 1000 ? static_cast<int>(value) : 0;
            }
            // "label" wins, and "name" is used only when label is absent or empty.
            board.name = text(b, "label", kMaxStatusText);
            if (board.name.empty()) board.name = text(b, "name", kMaxStatusText);
            board.result = text(b, "result", kMaxStatusText);
            if (const auto p = b.find("positions"); p != b.end() && p->is_number_integer()) {
                const auto value = p->get<long long>();
                board.positions = value >= 1 && value <= kMaxBoardPositions ? static_cast<int>(value) : 0;
            }
            board.shown = shownOf(b);
            if (const auto v = b.find("verified"); v != b.end() && v->is_boolean()) board.verified = v->get<bool>();
        }
        // written and failed come from the result text and are never taken from the payload. A
        // result equal to the skipped word gives neither flag, while an empty or unknown result
        // gives failed.
        board.written = board.result == word(Outcome::Done);
        board.failed = !board.written && board.result != word(Outcome::Skipped);
        boards.push_back(std::move(board));
    }
    return boards;
}

// An explicit refused object wins. Otherwise the refusal is rebuilt from the status's own fields.
std::optional<StatusRefusal> refusalOf(const json& status, const OfficeStatus& read) {
    if (const auto r = status.find("refused"); r != status.end() && r->is_object())
        return StatusRefusal{text(*r, "issued", kMaxStatusTime), text(*r, "time", kMaxStatusTime),
                             text(*r, "reason", kMaxStatusText)};
    // A follower from before the refusal had a member of its own said it in the result.
    if (read.result != "refused") return std::nullopt;
    // Problems are joined with "; ", stopping before the first one that would pass kMaxStatusText.
    // With problems of 600 and 500 bytes, 600+500+2 = 1102 > 1024, so only the first is kept.
    std::string reason;
    for (const auto& p : read.problems) {
        if (reason.size() + p.size() + 2 > kMaxStatusText) break;
        reason += (reason.empty() ? "" : "; ") + p;
    }
    // The applied document's issued and applied values fill the refusal's issued and time.
    return StatusRefusal{read.issued, read.applied, reason};
}

} // namespace

int OfficeStatus::written() const {
    return static_cast<int>(std::count_if(boards.begin(), boards.end(), [](const BoardState& b) { return b.written; }));
}

int OfficeStatus::failed() const {
    return static_cast<int>(std::count_if(boards.begin(), boards.end(), [](const BoardState& b) { return b.failed; }));
}

// Starts unreadable and turns readable only once the payload parses as an object, so each early
// return leaves result "unreadable" and every other field empty.
OfficeStatus readOfficeStatus(std::string_view payload) {
    OfficeStatus status;
    status.result = kUnreadable;
    // Checked on the raw text, so an oversized or too deeply nested payload never reaches the
    // parser.
    if (payload.size() > kMaxStatusBytes || nestsDeeperThan(payload, kMaxDepth)) return status;
    // With exceptions off, a parse error yields a discarded value instead of throwing, which keeps
    // the promise that this never throws.
    const json root = json::parse(payload.begin(), payload.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return status;
    // The record's own mark for a status that could not be read when it came.
    if (const auto u = root.find("unreadable"); u != root.end() && u->is_boolean() && u->get<bool>()) return status;
    status.readable = true;
    status.issued = text(root, "issued", kMaxStatusTime);
    status.applied = text(root, "applied", kMaxStatusTime);
    // An absent or empty result keeps "unreadable" even on a readable status.
    if (std::string result = text(root, "result", kMaxStatusTime); !result.empty()) status.result = std::move(result);
    if (const auto problems = root.find("problems"); problems != root.end() && problems->is_array())
        for (const auto& p : *problems) {
            // At most kMaxStatusProblems are kept. Entries that are not strings are skipped and do
            // not count.
            if (status.problems.size() == kMaxStatusProblems) break;
            if (p.is_string()) status.problems.push_back(escapeUntrusted(p.get_ref<const std::string&>(), kMaxStatusText));
        }
    status.boards = boardsOf(root);
    status.key = text(root, "key", kMaxStatusTime);
    if (const auto v = root.find("verified"); v != root.end() && v->is_boolean()) status.verified = v->get<bool>();
    status.expires = text(root, "expires", kMaxStatusTime);
    // Must run after result, issued, applied and problems are set, because refusalOf falls back on
    // them.
    status.refused = refusalOf(root, status);
    if (const auto p = root.find("pending"); p != root.end() && p->is_object())
        status.pending = StatusPending{text(*p, "issued", kMaxStatusTime), text(*p, "effective", kMaxStatusTime)};
    return status;
}

std::string storedStatusJson(const OfficeStatus& status) {
    // An unreadable status keeps only its result and the mark that readOfficeStatus checks on the
    // way back.
    if (!status.readable) return json::object({{"result", status.result}, {"unreadable", true}}).dump();
    json boards = json::array();
    for (const auto& b : status.boards) {
        json board = {{"label", b.name}, {"result", b.result}};
        // Zero, empty and false values are omitted, and they read back as the same defaults.
        if (b.board > 0) board["board"] = b.board;
        if (b.positions > 0) board["positions"] = b.positions;
        if (!b.shown.empty()) board["shown"] = b.shown;
        if (b.verified) board["verified"] = true;
        boards.push_back(std::move(board));
    }
    json stored = {{"issued", status.issued}, {"applied", status.applied}, {"result", status.result},
                   {"problems", status.problems}, {"boards", std::move(boards)}};
    if (!status.key.empty()) stored["key"] = status.key;
    // Written even when false, unlike the board-level flag.
    stored["verified"] = status.verified;
    if (!status.expires.empty()) stored["expires"] = status.expires;
    if (status.refused)
        stored["refused"] = {{"issued", status.refused->issued}, {"time", status.refused->time},
                             {"reason", status.refused->reason}};
    if (status.pending) stored["pending"] = {{"issued", status.pending->issued}, {"effective", status.pending->effective}};
    return stored.dump();
}

std::optional<bool> readOnlineFlag(std::string_view payload) {
    // Only the exact single bytes count: "1 " or "true" gives none.
    if (payload == "1") return true;
    if (payload == "0") return false;
    return std::nullopt;
}

std::optional<StatusTopic> splitStatusTopic(std::string_view prefix, std::string_view topic) {
    // Needs the prefix, a slash and something after it. With prefix "hq", "hqx/a/status" fails
    // here because byte 2 is not a slash.
    if (topic.size() <= prefix.size() + 1 || topic.substr(0, prefix.size()) != prefix || topic[prefix.size()] != '/')
        return std::nullopt;
    const std::string_view rest = topic.substr(prefix.size() + 1);
    const auto slash = rest.find('/');
    // Exactly one slash must follow the office, so "hq/a/b/status" is refused.
    if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
    StatusTopic split{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
    // The leaf must be "status" or "online", and officeIdProblem must find no problem with the
    // office.
    if ((split.leaf != "status" && split.leaf != "online") || !officeIdProblem(split.office).empty()) return std::nullopt;
    return split;
}

} // namespace pelunar::hq
