#include "platform/Interrupts.h"

#include <signal.h>

namespace {

std::atomic<int>* g_pInterruptCount = nullptr;
int g_nCountedPresses = 0;
static_assert(std::atomic<int>::is_always_lock_free, "the counter is touched by a handler");

// Runs inside the signal: only lock-free atomics and sigaction, which may be called there.
extern "C" void OnInterrupt(int) {
    if (g_pInterruptCount == nullptr) {
        return;
    }
    const int nPresses = g_pInterruptCount->fetch_add(1) + 1;
    if (g_nCountedPresses > 0 && nPresses >= g_nCountedPresses) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(SIGINT, &fallback, nullptr);
    }
}

}  // namespace

void CountInterrupts(std::atomic<int>* pCount, int nCountedPresses) {
    g_pInterruptCount = pCount;
    g_nCountedPresses = nCountedPresses;
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}
