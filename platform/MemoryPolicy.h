// How a downloading process keeps its freed memory: once, at the start of main, by every
// program that runs downloads (the command, the window, the benchmarks that stand for them).
#pragma once

// Memory freed by the workers stays with the process for the next tiles: glibc would give each
// thread's arena back with madvise as it shrinks, and in a process of many threads each such
// call flushes the page tables of every CPU.
void KeepFreedMemoryForReuse();
