#pragma once

namespace platform {

// Called first thing by the programs (and the benchmarks that time what they
// do): the catalogue's loads build and drop lists of megabytes, which the
// allocator would otherwise hand back to the system and fault in afresh on
// every load.
void keepFreedMemoryOnHeap();

} // namespace platform
