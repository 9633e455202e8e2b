#include "protocol/frames.h"

#include "link/wire.h"
#include "protocol/rate_layout.h"
#include "rates/rates_grid.h"

namespace pelunar {

namespace {

void appendEscaped(std::string& out, std::uint8_t byte) {
    if (wire::isDoubled(byte)) out.push_back(static_cast<char>(wire::kDle));
    out.push_back(static_cast<char>(byte));
}

// A value laid out in its positions ends in the blanks that fill them.
std::string withoutFillingBlanks(const std::string& text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

} // namespace

std::string frameBytes(std::uint8_t header, std::string_view payload, bool withEndMarker) {
    std::string bytes(1, static_cast<char>(wire::kDle));
    appendEscaped(bytes, header);
    for (const char c : payload) appendEscaped(bytes, static_cast<std::uint8_t>(c));
    if (withEndMarker) {
        // The end marker's DLE is the one byte after the opening DLE that goes out alone.
        bytes.push_back(static_cast<char>(wire::kDle));
        appendEscaped(bytes, wire::kEndCode);
    }
    return bytes;
}

std::vector<RateText> RatesFrame::shownRates() const {
    std::vector<RateText> shown;
    shown.reserve(rows.size());
    for (const auto& r : rows) shown.push_back({r.name, withoutFillingBlanks(r.buy), withoutFillingBlanks(r.sell)});
    return shown;
}

RatesFrame ratesFrame(const LoadedSettings& board, const RatesTable& table) {
    const int positions = board.signCnt;
    const int currencies = board.valCnt;
    RatesFrame frame;
    frame.rows.reserve(static_cast<std::size_t>(currencies));
    std::string payloadText;
    for (int row = 1; row <= currencies; ++row) {
        RateText laidOut{table.cell(kNameColumn, row), layoutField(table.cell(kBuyColumn, row), positions),
                         layoutField(table.cell(kSellColumn, row), positions)};
        payloadText += laidOut.buy;
        payloadText += laidOut.sell;
        frame.rows.push_back(std::move(laidOut));
    }
    // The whole payload is laid out before the first byte leaves: a board takes a
    // pause after the header for the end of a frame.
    frame.payload = payloadBytes(payloadText, positions * currencies * 2);
    frame.bytes = frameBytes(board.devAdr, frame.payload);
    return frame;
}

std::string readRequestBytes(std::uint8_t address) {
    return frameBytes(static_cast<std::uint8_t>(wire::readHeader(address)), {}, false);
}

std::string clockFrameBytes(const ClockPayload& payload) {
    return frameBytes(wire::kClockCommand, std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

} // namespace pelunar
