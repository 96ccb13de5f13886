// Identity and pacing of the calling thread.
#pragma once

#include <cstdint>

// The kernel's id of the calling thread (gettid); unique among live threads, reused after exit.
uint32_t GetCurrentThreadId();

// Whether a thread (of any process of this host) of that kernel id runs.
bool IsThreadAlive(long nThreadId);

// Suspends the calling thread for about dwMs milliseconds.
void Sleep(uint32_t dwMs);
