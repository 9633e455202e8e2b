#pragma once
#include <cstdint>
#include <string_view>

#include "link/comm_ex.h"

namespace pelunar {

// The opening DLE goes out as it is; the header is escaped like data.
void sendFrameStart(TCOMMEX& link, std::uint8_t header);
// Each payload byte escaped, one link call per byte.
void sendPayload(TCOMMEX& link, std::string_view payload);
// The end marker: an unescaped DLE, then the end code through the escaping path.
void sendFrameEnd(TCOMMEX& link);

} // namespace pelunar
