/*
 * Sends a frame to the link in three calls, made in order: start, payload, end. PutByte carries
 * the bare DLEs; PutData carries every other byte.
 */
#include "protocol/frame_sender.h"

#include "protocol/wire.h"

namespace pelunar {

void sendFrameStart(TCOMMEX& link, std::uint8_t header) {
    link.PutByte(wire::kDle);
    link.PutData(header);
}

void sendPayload(TCOMMEX& link, std::string_view payload) {
    for (const char c : payload) link.PutData(static_cast<std::uint8_t>(c));
}

void sendFrameEnd(TCOMMEX& link) {
    link.PutByte(wire::kDle);
    link.PutData(wire::kEndCode);
}

} // namespace pelunar
