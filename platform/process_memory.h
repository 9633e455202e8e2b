#pragma once

namespace pelunar {

// For a long-running service with many threads: memory freed goes back to the system
// rather than staying with the allocator. A password hash takes 16 MiB for a moment; by
// default the C library would keep such blocks, and every thread's pool could grow to
// twice that, for good. Call once, early, before any thread starts.
void keepMemoryCompact();

} // namespace pelunar
