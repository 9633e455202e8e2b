#include "headoffice/offices.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "headoffice/rates_document.h"
#include "office/outcome.h"
#include "text/cp1251.h"

namespace pelunar {

namespace {

using nlohmann::json;

constexpr const char* kUnreadable = "unreadable";

// The office and the leaf of <prefix>/<office>/<leaf>, or nothing for another topic.
bool splitTopic(const std::string& prefix, const std::string& topic, std::string& office, std::string& leaf) {
    if (topic.size() <= prefix.size() + 1 || topic.compare(0, prefix.size(), prefix) != 0 ||
        topic[prefix.size()] != '/')
        return false;
    const std::string rest = topic.substr(prefix.size() + 1);
    const auto slash = rest.find('/');
    if (slash == std::string::npos || slash == 0 || rest.find('/', slash + 1) != std::string::npos) return false;
    office = rest.substr(0, slash);
    leaf = rest.substr(slash + 1);
    return leaf == "online" || leaf == "status";
}

std::string stringMember(const json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void readStatus(const std::string& payload, OfficeState& state) {
    state.hasStatus = true;
    state.issued.clear();
    state.applied.clear();
    state.result = kUnreadable;
    state.written = state.failed = 0;
    state.problems.clear();
    state.key.clear();
    state.verified = false;
    state.expires.clear();
    state.expiresAt.reset();
    state.recorded = true;
    state.refused.reset();
    const json status = json::parse(payload, nullptr, false);
    if (status.is_discarded() || !status.is_object()) return;
    state.issued = stringMember(status, "issued");
    state.applied = stringMember(status, "applied");
    if (const std::string result = stringMember(status, "result"); !result.empty()) state.result = result;
    state.key = stringMember(status, "key");
    if (const auto verified = status.find("verified"); verified != status.end() && verified->is_boolean())
        state.verified = verified->get<bool>();
    state.expires = stringMember(status, "expires");
    state.expiresAt = instantOf(state.expires);
    // Only a record said to be missing counts as one: statuses from before said nothing.
    if (const auto recorded = status.find("recorded"); recorded != status.end())
        state.recorded = recorded->is_boolean() && recorded->get<bool>();
    if (const auto refused = status.find("refused"); refused != status.end() && refused->is_object())
        state.refused = OfficeState::Refusal{stringMember(*refused, "issued"), stringMember(*refused, "time"),
                                             stringMember(*refused, "reason")};
    if (const auto problems = status.find("problems"); problems != status.end() && problems->is_array())
        for (const auto& p : *problems)
            if (p.is_string()) state.problems.push_back(p.get<std::string>());
    const auto boards = status.find("boards");
    if (boards == status.end() || !boards->is_array()) return;
    static const std::string taken = cp1251::toUtf8(outcomeWord(Outcome::Done));
    static const std::string skipped = cp1251::toUtf8(outcomeWord(Outcome::Skipped));
    for (const auto& board : *boards) {
        const std::string result = board.is_object() ? stringMember(board, "result") : std::string();
        if (result == taken)
            ++state.written;
        else if (result != skipped)
            ++state.failed;
    }
}

// The length of the UTF-8 sequence that starts at `at`, and its code point; 0 when the
// bytes there are no well-formed sequence (a stray continuation, a cut or overlong one,
// a surrogate, beyond U+10FFFF).
std::size_t sequenceAt(const std::string& text, std::size_t at, char32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (byte(at + i) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

std::string escaped(const char* form, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

// A text from an office's topics as a terminal may show it: every control character
// (C0, DEL, C1) escaped, so that no sequence in it moves the cursor, clears the screen
// or retitles the window, and every byte that is no UTF-8 escaped too (a terminal in
// another encoding would take 0x9B for a control).
std::string shown(const std::string& utf8) {
    std::string text;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t cp = 0;
        const std::size_t length = sequenceAt(utf8, at, cp);
        if (length == 0) {
            text += escaped("\\x%02x", static_cast<unsigned char>(utf8[at]));
            ++at;
            continue;
        }
        if (cp < 0x20 || cp == 0x7F) {
            text += escaped("\\x%02x", static_cast<unsigned>(cp));
        } else if (cp >= 0x80 && cp <= 0x9F) {
            text += escaped("\\u%04x", static_cast<unsigned>(cp));
        } else {
            text.append(utf8, at, length);
        }
        at += length;
    }
    return text;
}

// JSON as the library writes it escapes C0 alone; DEL and the C1 controls are escaped
// here as well, for a reader that prints what it is handed. The library's text is
// UTF-8 throughout, so 0xC2 is always the lead byte of U+0080..U+00BF.
std::string withEveryControlEscaped(const std::string& json) {
    std::string text;
    for (std::size_t at = 0; at < json.size(); ++at) {
        const auto c = static_cast<unsigned char>(json[at]);
        const auto next = at + 1 < json.size() ? static_cast<unsigned char>(json[at + 1]) : 0;
        if (c == 0x7F) {
            text += "\\u007f";
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            text += escaped("\\u%04x", next);
            ++at;
        } else {
            text += json[at];
        }
    }
    return text;
}

// Characters, not bytes, for lining up columns of UTF-8 texts.
std::size_t widthOf(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

} // namespace

std::vector<OfficeState> officeStates(const std::string& prefix, const std::vector<TopicMessage>& messages) {
    std::map<std::string, OfficeState> offices;
    for (const auto& m : messages) {
        std::string office, leaf;
        if (!splitTopic(prefix, m.topic, office, leaf)) continue;
        OfficeState& state = offices[office];
        state.office = office;
        if (leaf == "online")
            state.online = m.payload == "1";
        else
            readStatus(m.payload, state);
    }
    std::vector<OfficeState> states;
    for (auto& [id, state] : offices) states.push_back(std::move(state));
    return states;
}

std::string officesTable(const std::vector<OfficeState>& offices, std::int64_t now) {
    // The signing key gets a column once any office applied a signed document: the
    // id, with "?" after it where the office did not check the signature. The end of
    // the documents and the refusals get theirs once any office tells of one.
    const auto any = [&](auto told) { return std::any_of(offices.begin(), offices.end(), told); };
    const bool signedAny = any([](const OfficeState& o) { return !o.key.empty(); });
    const bool endsAny = any([](const OfficeState& o) { return !o.expires.empty(); });
    const bool refusedAny = any([](const OfficeState& o) { return o.refused.has_value(); });
    using Row = std::vector<std::string>;
    std::vector<Row> rows{{"office", "online", "issued", "applied", "result", "written", "failed"}};
    if (signedAny) rows.front().push_back("key");
    if (endsAny) rows.front().push_back("expires");
    if (refusedAny) rows.front().push_back("refused");
    for (const auto& o : offices) {
        const bool told = o.hasStatus;
        rows.push_back({o.office, o.online ? "yes" : "no", orDash(o.issued), orDash(o.applied),
                        told ? o.result : "-", told ? std::to_string(o.written) : "-",
                        told ? std::to_string(o.failed) : "-"});
        Row& row = rows.back();
        if (signedAny) row.push_back(o.key.empty() ? "-" : o.key + (o.verified ? "" : "?"));
        if (endsAny) row.push_back(o.expires.empty() ? "-" : o.expires + (o.expired(now) ? " (expired)" : ""));
        if (refusedAny) row.push_back(o.refused ? "отказ " + o.refused->time : "-");
        for (auto& field : row) field = shown(field);
    }
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], widthOf(row[c]));
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - widthOf(row[c]) + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

std::string officesJson(const std::vector<OfficeState>& offices, std::int64_t now) {
    // Members in the order people read them.
    using ordered = nlohmann::ordered_json;
    ordered array = ordered::array();
    for (const auto& o : offices) {
        const auto told = [&](const std::string& text) { return o.hasStatus ? ordered(text) : ordered(nullptr); };
        const auto orNull = [](const std::string& text) { return text.empty() ? ordered(nullptr) : ordered(text); };
        ordered refused = nullptr;
        if (o.refused)
            refused = {{"issued", o.refused->issued}, {"time", o.refused->time}, {"reason", o.refused->reason}};
        array.push_back({{"office", o.office},
                         {"online", o.online},
                         {"issued", told(o.issued)},
                         {"expires", orNull(o.expires)},
                         {"expired", o.expired(now)},
                         {"applied", told(o.applied)},
                         {"recorded", o.recorded},
                         {"refused", std::move(refused)},
                         {"result", told(o.result)},
                         {"written", o.written},
                         {"failed", o.failed},
                         {"problems", o.problems},
                         {"key", orNull(o.key)},
                         {"verified", o.verified}});
    }
    return withEveryControlEscaped(array.dump(-1, ' ', false, ordered::error_handler_t::replace)) + "\n";
}

} // namespace pelunar
