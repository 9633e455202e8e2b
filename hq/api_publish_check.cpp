// The API's check of a publication before it is sent: what the console shows beside
// each cell as its user types, with the same reasons a publication would be refused
// for, the values the chosen offices' boards could not show, how many offices it would
// reach, and one office's boards as they would look. Nothing is recorded or sent, so
// a viewer may ask too.
#include <map>

#include <nlohmann/json.hpp>

#include "hq/api.h"
#include "hq/board_faces.h"
#include "hq/board_fit.h"
#include "hq/publish_choice.h"
#include "hq/publisher.h"
#include "hq/status_log.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

namespace {

using nlohmann::json;

json orNull(const std::string& cp1251Text) { return cp1251Text.empty() ? json(nullptr) : json(cp1251::toUtf8(cp1251Text)); }

// "Доллар: покупка ... табло: офис A, табло № 1, и ещё 3 табло".
std::string whereText(const BoardFitProblem& p) {
    const auto& [office, board] = p.boards.front();
    std::string text = p.finding + std::string(" — "_cp1251) + std::string("офис "_cp1251) + cp1251::fromUtf8(office);
    if (board > 0) text += std::string(", табло № "_cp1251) + std::to_string(board);
    if (p.boards.size() > 1)
        text += std::string(", и ещё "_cp1251) + std::to_string(p.boards.size() - 1) + std::string(" табло"_cp1251);
    return text;
}

} // namespace

ApiResponse Api::checkPublish(const ApiRequest& request) {
    const auto body = readPublishCheckBody(request.body);
    if (!body.body) return apiError(400, body.problem);
    const PublishBody& b = body.body->publish;
    const Millis now = c_.clock();

    const RatesReading reading = readRates(b.rates);
    json problems = json::array();
    for (const auto& p : reading.problems)
        problems.push_back({{"row", p.row}, {"column", p.column}, {"text", cp1251::toUtf8(p.text)}});

    const int validHours = b.validHours.value_or(kDefaultValidHours);
    const EffectiveTime effective = effectiveTime(b, now, c_.publisher.hourLength(), validHours);

    Registry registry(c_.db);
    const OfficeChoice choice = chooseOffices(registry, b);

    std::map<std::string, OfficeState> states;
    for (auto& state : StatusLog(c_.db).states()) states.emplace(state.office, std::move(state));
    const auto statusOf = [&](const std::string& office) -> const OfficeStatus* {
        const auto it = states.find(office);
        return it != states.end() && it->second.status ? &*it->second.status : nullptr;
    };
    std::vector<std::pair<std::string, const OfficeStatus*>> chosen;
    for (const auto& office : choice.offices) chosen.emplace_back(office, statusOf(office));
    json boards = json::array();
    for (const auto& p : boardFitProblems(reading.rates, chosen)) {
        json where = json::array();
        for (const auto& [office, board] : p.boards)
            where.push_back({{"office", office}, {"board", board > 0 ? json(board) : json(nullptr)}});
        boards.push_back({{"row", p.row}, {"column", p.column}, {"text", cp1251::toUtf8(whereText(p))},
                          {"boards", std::move(where)}});
    }

    json preview = nullptr;
    if (body.body->preview) {
        const std::string& office = *body.body->preview;
        const auto entry = registry.find(office);
        if (entry)
            preview = {{"office", office}, {"name", entry->name}, {"faces", previewFacesJson(statusOf(office), reading.rates)}};
    }

    return apiJson(200, {{"problems", std::move(problems)},
                         {"boards", std::move(boards)},
                         {"offices", choice.offices},
                         {"choice", orNull(choice.problem)},
                         {"effective", orNull(effective.problem)},
                         {"preview", std::move(preview)}});
}

} // namespace pelunar::hq
