#pragma once

namespace pelunarctl {

// A reader that goes away (pelunarctl read | head -1) must not end the program between
// the exchange and saving its file. POSIX signals a write to a closed pipe; Windows
// only fails the write, so there is nothing to do there.
void ignoreBrokenPipe();

} // namespace pelunarctl
