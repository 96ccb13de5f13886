#include "platform/Interrupts.h"

#include <signal.h>

namespace {

std::atomic<int>* g_pInterruptCount = nullptr;
static_assert(std::atomic<int>::is_always_lock_free, "the counter is touched by a handler");

extern "C" void OnInterrupt(int) {
    if (g_pInterruptCount != nullptr) {
        g_pInterruptCount->fetch_add(1);
    }
}

}  // namespace

void CountInterrupts(std::atomic<int>* pCount) {
    g_pInterruptCount = pCount;
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}
