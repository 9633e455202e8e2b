#include "platform/process_memory.h"

#include <malloc.h>

namespace pelunar {

void keepMemoryCompact() {
    // A fixed threshold: blocks this big are mapped on their own and unmapped when freed.
    // Left to itself the allocator raises it to the largest block freed so far (and the
    // trimming threshold with it), which keeps a 16 MiB hash's memory for good.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Two pools for all the threads: a connection's thread is mostly waiting.
    mallopt(M_ARENA_MAX, 2);
}

} // namespace pelunar
