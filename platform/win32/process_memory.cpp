#include "platform/process_memory.h"

namespace pelunar {

// The Windows heap gives large blocks back to the system by itself.
void keepMemoryCompact() {}

} // namespace pelunar
