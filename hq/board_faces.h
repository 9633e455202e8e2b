#pragma once
// What an office's boards show, for the console to draw each face: one line a
// currency, buy and sell as the board has them. The office tells it per board (the
// texts it sent, cut to the board's positions, and whether reading the board back found
// them); a follower from before that tells only which document it applied, and then
// the document's rates stand in on the boards that took it, uncut and unverified.
#include <vector>

#include <nlohmann/json.hpp>

#include "hq/office_status.h"
#include "office/journal.h"

namespace pelunar::hq {

// [{"board", "name", "result", "positions"|null, "verified", "source": "board"|
// "document", "rows": [[name, buy, sell], ...]}]; `documentRates` (Windows-1251): those
// of the document the status names, when the record has it.
nlohmann::json boardFacesJson(const OfficeStatus* status, const std::vector<RateText>* documentRates);

// The faces `rates` (Windows-1251) would make on the boards the office last told of:
// each board's rows (as many as it shows, blank past the rates' end), each value cut to
// its positions as a write would ("preview"). A board whose positions are not known
// shows the rates uncut ("document").
nlohmann::json previewFacesJson(const OfficeStatus* status, const std::vector<RateText>& rates);

} // namespace pelunar::hq
