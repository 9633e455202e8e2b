#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/loaded_settings.h"
#include "protocol/clock_frame.h"
#include "rates/rate_text.h"
#include "rates/rates_table.h"

namespace pelunar {

// A frame's bytes as they go on the line: the opening DLE, then the header and the
// payload with every DLE doubled, then the end marker (an unescaped DLE and the end
// code) unless `withEndMarker` is false, as for the read request.
std::string frameBytes(std::uint8_t header, std::string_view payload, bool withEndMarker = true);

// The rates a board is sent, built once from its settings and the table: the bytes
// written, the payload a read-back has to give again, and the rows the journal and the
// head office's status tell of are one value, so they cannot disagree.
struct RatesFrame {
    // Rows 1..the board's currencies: the currency's name, and its buy and sell texts
    // laid out in the board's positions (cut where the positions cut them, filled with
    // blanks). Rows past the table's are empty texts laid out the same way.
    std::vector<RateText> rows;
    // The payload as it is sent, before the DLEs are doubled: what the board holds and
    // sends back when it is read.
    std::string payload;
    // The whole frame as it goes on the line.
    std::string bytes;

    // The rows without the blanks that fill the positions: the rates the board shows.
    std::vector<RateText> shownRates() const;
};

// The write frame for the board of `board` (its address, currencies and positions)
// with the table's rows 1 onwards.
RatesFrame ratesFrame(const LoadedSettings& board, const RatesTable& table);

// The read request: DLE and the low 8 bits of the address plus 128, with no end marker.
std::string readRequestBytes(std::uint8_t address);

// The clock frame that carries `payload` (the BCD fields and the checksum).
std::string clockFrameBytes(const ClockPayload& payload);

} // namespace pelunar
