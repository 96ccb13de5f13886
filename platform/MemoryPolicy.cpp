#include "platform/MemoryPolicy.h"

#include <malloc.h>

namespace {

// Far above what a run frees at once (a tile body is 32 KB), far below the machine's memory.
constexpr int kKeptFreeBytes = 256 * 1024 * 1024;

}  // namespace

void KeepFreedMemoryForReuse() {
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
}
