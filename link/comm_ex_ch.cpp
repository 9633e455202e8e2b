/*
 * Out-of-line destructor of the board channel, and OpenBoard forwarding to Open.
 */
#include "link/comm_ex_ch.h"

namespace pelunar {

TCOMMEXCH::~TCOMMEXCH() = default;

int TCOMMEXCH::OpenBoard() { return Open(); }

} // namespace pelunar
