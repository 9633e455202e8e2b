/*
 * Ignores SIGPIPE, so a write to a closed pipe fails instead of ending the process.
 */
#include "broken_pipe.h"

#include <signal.h>

namespace pelunarctl {

void ignoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

} // namespace pelunarctl
