#include "broken_pipe.h"

namespace pelunarctl {

// A write to a pipe whose reader has gone fails with an error; no signal ends the program.
void ignoreBrokenPipe() {}

} // namespace pelunarctl
