// Ctrl-C for a command-line program: each SIGINT adds one to a counter that the program's
// main loop reads, instead of ending the process.
#pragma once

#include <atomic>

// From now on every SIGINT increments *pCount; the counter must live until the process ends.
void CountInterrupts(std::atomic<int>* pCount);
