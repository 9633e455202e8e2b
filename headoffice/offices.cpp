#include "headoffice/offices.h"

#include <algorithm>
#include <array>
#include <map>

#include <nlohmann/json.hpp>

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
    const json status = json::parse(payload, nullptr, false);
    if (status.is_discarded() || !status.is_object()) return;
    state.issued = stringMember(status, "issued");
    state.applied = stringMember(status, "applied");
    if (const std::string result = stringMember(status, "result"); !result.empty()) state.result = result;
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

std::string officesTable(const std::vector<OfficeState>& offices) {
    using Row = std::array<std::string, 7>;
    std::vector<Row> rows{{"office", "online", "issued", "applied", "result", "written", "failed"}};
    for (const auto& o : offices) {
        const bool told = o.hasStatus;
        rows.push_back({o.office, o.online ? "yes" : "no", orDash(o.issued), orDash(o.applied),
                        told ? o.result : "-", told ? std::to_string(o.written) : "-",
                        told ? std::to_string(o.failed) : "-"});
    }
    std::array<std::size_t, 7> widths{};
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

std::string officesJson(const std::vector<OfficeState>& offices) {
    // Members in the order people read them.
    using ordered = nlohmann::ordered_json;
    ordered array = ordered::array();
    for (const auto& o : offices) {
        const auto told = [&](const std::string& text) { return o.hasStatus ? ordered(text) : ordered(nullptr); };
        array.push_back({{"office", o.office},
                         {"online", o.online},
                         {"issued", told(o.issued)},
                         {"applied", told(o.applied)},
                         {"result", told(o.result)},
                         {"written", o.written},
                         {"failed", o.failed},
                         {"problems", o.problems}});
    }
    return array.dump(-1, ' ', false, ordered::error_handler_t::replace) + "\n";
}

} // namespace pelunar
