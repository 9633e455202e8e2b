#include "protocol/rate_layout.h"

#include "link/wire.h"

namespace pelunar {

namespace {

// Walks `text`, appending characters to `out` while fewer than `limit` positions are
// counted. A character followed by a point-like one leaves its position to it.
// Returns the number of positions counted.
int takePositions(std::string_view text, int limit, std::string& out) {
    int count = 0;
    for (std::size_t i = 0; i < text.size() && count < limit; ++i) {
        out.push_back(text[i]);
        const bool sharesNext = i + 1 < text.size() && wire::isPointLikeWhenWriting(text[i + 1]);
        if (!sharesNext) ++count;
    }
    return count;
}

} // namespace

std::string layoutField(std::string_view cellText, int positions) {
    std::string padded(cellText);
    padded.append(6, ' ');
    std::string field;
    const int counted = takePositions(padded, positions, field);
    if (counted < positions) field.append(static_cast<std::size_t>(positions - counted), ' ');
    return field;
}

std::string payloadBytes(std::string_view payloadText, int totalPositions) {
    std::string bytes;
    const int counted = takePositions(payloadText, totalPositions, bytes);
    if (counted < totalPositions) bytes.append(static_cast<std::size_t>(totalPositions - counted), ' ');
    return bytes;
}

} // namespace pelunar
