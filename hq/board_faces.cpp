/*
 * Turns an office's last status into the console's board faces, one JSON object per board in the
 * status's order. boardFacesJson shows the texts a board reported; for a board that took the
 * document but sent no texts, it shows the document's rates. previewFacesJson shows what given
 * rates would become once cut to each board's positions. Both return an empty array when no status
 * is known, and texts are converted from Windows-1251 to UTF-8 only here.
 */
#include "hq/board_faces.h"

#include "protocol/rate_layout.h"
#include "text/cp1251.h"

namespace pelunar::hq {

namespace {

using nlohmann::json;

json rowsOf(const std::vector<RateText>& rates) {
    json rows = json::array();
    for (const auto& r : rates)
        rows.push_back(json::array({cp1251::toUtf8(r.name), cp1251::toUtf8(r.buy), cp1251::toUtf8(r.sell)}));
    return rows;
}

// A board number of 0 or below becomes null.
json face(const BoardState& board, json positions, bool verified, const char* source, json rows) {
    return {{"board", board.board > 0 ? json(board.board) : json(nullptr)},
            {"name", board.name},
            {"result", board.result},
            {"positions", std::move(positions)},
            {"verified", verified},
            {"source", source},
            {"rows", std::move(rows)}};
}

// The rows a write of `rates` sends a board of `currencies` rows and `positions`.
json cutRows(const std::vector<RateText>& rates, std::size_t currencies, int positions) {
    json rows = json::array();
    // One row is made per currency the board holds. Rates past that count are dropped, and missing
    // ones become blank rows: 3 rates on a 5-row board give 2 empty rows.
    for (std::size_t i = 0; i < currencies; ++i) {
        const RateText row = i < rates.size() ? rates[i] : RateText{};
        rows.push_back(json::array({cp1251::toUtf8(row.name), cp1251::toUtf8(layoutField(row.buy, positions)),
                                    cp1251::toUtf8(layoutField(row.sell, positions))}));
    }
    return rows;
}

} // namespace

json boardFacesJson(const OfficeStatus* status, const std::vector<RateText>* documentRates) {
    json faces = json::array();
    if (!status) return faces;
    for (const auto& board : status->boards) {
        if (!board.shown.empty()) {
            faces.push_back(face(board, board.positions > 0 ? json(board.positions) : json(nullptr), board.verified,
                                 "board", board.shown));
        } else if (documentRates && board.written) {
            faces.push_back(face(board, nullptr, false, "document", rowsOf(*documentRates)));
        } else {
            // A board that did not take the document: what it shows is not known here.
            faces.push_back(face(board, nullptr, false, "document", json::array()));
        }
    }
    return faces;
}

json previewFacesJson(const OfficeStatus* status, const std::vector<RateText>& rates) {
    json faces = json::array();
    if (!status) return faces;
    for (const auto& board : status->boards) {
        if (board.positions > 0) {
            // A board that reported its texts keeps its own row count. One that did not is given
            // as many rows as there are rates.
            const std::size_t currencies = board.shown.empty() ? rates.size() : board.shown.size();
            faces.push_back(face(board, board.positions, false, "preview", cutRows(rates, currencies, board.positions)));
        } else {
            faces.push_back(face(board, nullptr, false, "document", rowsOf(rates)));
        }
    }
    return faces;
}

} // namespace pelunar::hq
