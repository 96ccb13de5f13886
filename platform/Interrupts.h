// Ctrl-C for a command-line program: each SIGINT adds one to a counter that the program's
// main loop reads, instead of ending the process, up to a number of presses after which SIGINT
// has its default action again and the next one ends the process at once. SIGTERM and SIGHUP,
// which a scheduler or a closed session sends, count as presses too.
#pragma once

#include <atomic>

// From now on every SIGINT, SIGTERM and SIGHUP increments *pCount, which must live until the
// process ends. Once nCountedPresses have been counted (0: no limit), the default actions come
// back. pFirstSignal, when given (and living as long), receives the number of the first signal.
void CountInterrupts(std::atomic<int>* pCount, int nCountedPresses = 0,
                     std::atomic<int>* pFirstSignal = nullptr);
