/*
 * Blocks under 32 MiB come from the heap, which keeps up to 128 MiB free at its top.
 */
#include "platform/base/Heap.h"

#include <malloc.h>

namespace platform {

void keepFreedMemoryOnHeap()
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

} // namespace platform
