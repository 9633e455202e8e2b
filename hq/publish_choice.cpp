/*
 * Turns a publish request's body into what the Publisher needs, and answers the same way whether
 * the request is sent or only checked. readRates converts each cell from UTF-8 to Windows-1251 and
 * runs the rate checks only once every cell converts. chooseOffices resolves the named offices and
 * groups against the Registry into one sorted list with no repeats. effectiveTime parses the
 * requested moment and bounds it by the rates' validity. Each function reports its problem as
 * Windows-1251 text in its result rather than throwing.
 */
#include "hq/publish_choice.h"

#include <algorithm>

#include "headoffice/publish.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

namespace {

// Only copies the view into a string, so that the literals can be joined with + to numbers and
// names.
std::string text(std::string_view cp1251Text) { return std::string(cp1251Text); }

} // namespace

RatesReading readRates(const std::vector<std::array<std::string, 3>>& rows) {
    RatesReading reading;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string texts[3];
        for (int k = 0; k < 3; ++k) {
            texts[k] = cp1251::fromUtf8(rows[i][k]);
            // A character with no Windows-1251 form does not survive the round trip back to UTF-8.
            // The problem names the row counted from 1 and the column k from 0 to 2, so a bad cell
            // in the second row's sell column is reported as row 2, column 2.
            if (cp1251::toUtf8(texts[k]) != rows[i][k]) {
                const std::string finding = text("Строка "_cp1251) + std::to_string(i + 1) +
                                            text(": текст, которого нет в кодировке Windows-1251"_cp1251);
                reading.problems.push_back(
                    {ProblemKind::NotCarried, static_cast<int>(i) + 1, k, texts[k], {}, finding, finding});
            }
        }
        // The row is kept even when one of its cells failed, so `rates` stays row for row with the
        // input.
        reading.rates.push_back({texts[0], texts[1], texts[2]});
    }
    // The rate checks of publishProblems run only on texts that all converted; otherwise only the
    // encoding problems are reported.
    if (reading.problems.empty()) reading.problems = publishProblems(reading.rates);
    return reading;
}

OfficeChoice chooseOffices(Registry& registry, const PublishBody& body) {
    OfficeChoice choice;
    // An empty list given as `offices` counts as naming something, so it does not select every
    // office; only absent fields do.
    if (!body.offices && !body.groups) {
        for (const auto& o : registry.list(false)) choice.offices.push_back(o.id);
    } else {
        for (const auto& id : body.offices.value_or(std::vector<std::string>{})) {
            const auto entry = registry.find(id);
            // The first unknown or unregistered office ends the choice. Its ID is cut to 64 bytes
            // in the message.
            if (!entry || !entry->registered) {
                choice.problem = text("Офис не зарегистрирован: "_cp1251) + cp1251::fromUtf8(id.substr(0, 64));
                return choice;
            }
            choice.offices.push_back(id);
        }
        for (const auto& group : body.groups.value_or(std::vector<std::string>{})) {
            // A group is looked up alone so that the empty one can be named. A group whose offices
            // are all unregistered counts as empty.
            const auto members = registry.inGroups({group});
            if (members.empty()) {
                choice.problem = text("В группе нет ни одного офиса: "_cp1251) + cp1251::fromUtf8(group.substr(0, 64));
                return choice;
            }
            choice.offices.insert(choice.offices.end(), members.begin(), members.end());
        }
        // An office both named and in a named group is kept once. For example, offices [b] and a
        // group holding a and b give [a, b].
        std::sort(choice.offices.begin(), choice.offices.end());
        choice.offices.erase(std::unique(choice.offices.begin(), choice.offices.end()), choice.offices.end());
    }
    if (choice.offices.empty()) choice.problem = text("Некому публиковать: ни одного офиса"_cp1251);
    return choice;
}

// With validHours 72 and hourLength 3,600,000, an effective moment from now up to, but not
// including, now + 259,200,000 ms is accepted. A moment exactly at expiry is refused, while one
// exactly at now is accepted.
EffectiveTime effectiveTime(const PublishBody& body, Millis now, Millis hourLength, int validHours) {
    if (!body.effective) return {};
    const auto at = parseTime(*body.effective);
    if (!at) return {std::nullopt, text("Поле effective: не время ISO 8601 со смещением от UTC"_cp1251)};
    if (*at < now) return {std::nullopt, text("Время вступления в силу уже прошло"_cp1251)};
    if (*at >= now + validHours * hourLength)
        return {std::nullopt, text("Курсы истекут раньше, чем вступят в силу: увеличьте valid_hours"_cp1251)};
    return {at, {}};
}

} // namespace pelunar::hq
