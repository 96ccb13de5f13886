// Ctrl-C for a command-line program: each SIGINT adds one to a counter that the program's
// main loop reads, instead of ending the process, up to a number of presses after which SIGINT
// has its default action again and the next one ends the process at once.
#pragma once

#include <atomic>

// From now on every SIGINT increments *pCount, which must live until the process ends. Once
// nCountedPresses have been counted (0: no limit), the default action comes back.
void CountInterrupts(std::atomic<int>* pCount, int nCountedPresses = 0);
