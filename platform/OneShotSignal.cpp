#include "platform/OneShotSignal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

uint32_t* Word(std::atomic<uint32_t>& state) {
    return reinterpret_cast<uint32_t*>(&state);
}

}  // namespace

// A wake after the waiter has gone lands on an address nobody waits on: harmless. The state
// word itself is not read after the exchange.
void COneShotSignal::Give() {
    if (m_nState.exchange(kGiven, std::memory_order_acq_rel) == kSleeping) {
        syscall(SYS_futex, Word(m_nState), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
}

void COneShotSignal::Wait() {
    uint32_t nExpected = kIdle;
    if (!m_nState.compare_exchange_strong(nExpected, kSleeping, std::memory_order_acq_rel)) {
        return;  // given already
    }
    // Woken spuriously or by a signal handler, the state says whether to sleep again.
    while (m_nState.load(std::memory_order_acquire) != kGiven) {
        syscall(SYS_futex, Word(m_nState), FUTEX_WAIT_PRIVATE, kSleeping, nullptr, nullptr, 0);
    }
}
