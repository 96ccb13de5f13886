/*
 * Counts SIGINT, SIGTERM and SIGHUP into atomics the caller owns. After a set number of them, it
 * restores default handling so that one more signal ends the process.
 */
#include "platform/Interrupts.h"

#include <signal.h>

namespace {

std::atomic<int>* g_pInterruptCount = nullptr;
std::atomic<int>* g_pFirstSignal = nullptr;
int g_nCountedPresses = 0;
static_assert(std::atomic<int>::is_always_lock_free, "the counter is touched by a handler");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Runs inside the signal: only lock-free atomics and sigaction, which may be called there.
extern "C" void OnInterrupt(int nSignal) {
    if (g_pInterruptCount == nullptr) {
        return;
    }
    if (g_pFirstSignal != nullptr) {
        // Records only the first signal, since the exchange succeeds only while the value is still
        // 0.
        int nNone = 0;
        g_pFirstSignal->compare_exchange_strong(nNone, nSignal);
    }
    const int nPresses = g_pInterruptCount->fetch_add(1) + 1;
    // With nCountedPresses at 2, the second signal restores default handling and a third ends the
    // process; 0 never restores it.
    if (g_nCountedPresses > 0 && nPresses >= g_nCountedPresses) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (const int nStop : kStopSignals) {
            sigaction(nStop, &fallback, nullptr);
        }
    }
}

}  // namespace

void CountInterrupts(std::atomic<int>* pCount, int nCountedPresses,
                     std::atomic<int>* pFirstSignal) {
    // The globals are set before sigaction installs the handler, so the handler never runs with
    // them unset.
    g_pInterruptCount = pCount;
    g_pFirstSignal = pFirstSignal;
    g_nCountedPresses = nCountedPresses;
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int nStop : kStopSignals) {
        sigaction(nStop, &action, nullptr);
    }
}
