// The reply reader and the cell collector over arbitrary bytes from a board: the
// first byte is the positions per value, the second the device address, the rest is
// what arrives on the line (its end is a time-out).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "rates/rates_grid.h"
#include "protocol/cell_collector.h"
#include "protocol/reply_reader.h"
#include "link/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int positions = data[0];
    const int header = pelunar::wire::readHeader(data[1]);
    std::size_t at = 2;
    const pelunar::ByteSource next = [&]() -> std::optional<std::uint8_t> {
        if (at >= size) return std::nullopt;
        return data[at++];
    };
    pelunar::RatesGrid table;
    pelunar::CellCollector collector(table, positions);
    pelunar::ReplyBounds bounds;
    bounds.maxBytes = 4096;
    std::chrono::milliseconds fake{0};
    const auto end = pelunar::readReply(
        next, header, [&](std::uint8_t b) { collector.take(b); }, bounds, [&] { return fake; });
    // Nothing past the byte bound is ever read.
    if (at > bounds.maxBytes) __builtin_trap();
    if (end == pelunar::ReplyEnd::NoReply && collector.valuesStored() != 0) __builtin_trap();
    return 0;
}
