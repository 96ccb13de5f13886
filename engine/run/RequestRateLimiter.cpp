/*
 * Hands out request turns at a fixed spacing. Each call reserves the next free slot under the lock
 * and then sleeps outside it until that slot comes, so workers are served in the order they
 * called, not in the order they wake.
 */
#include "engine/run/RequestRateLimiter.h"

#include <chrono>
#include <thread>

#include "engine/threads/StopSignal.h"

namespace {

uint64_t NowUs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

CRequestRateLimiter::CRequestRateLimiter(double dPerSecond) {
    if (dPerSecond > 0) {
        const double dIntervalUs = 1e6 / dPerSecond;
        // An interval under 1 µs, from a rate above a million per second, would truncate to 0 and
        // switch the limit off, so it is kept at 1. For example, 4 per second gives 250000 µs.
        m_nIntervalUs = dIntervalUs < 1.0 ? 1 : static_cast<uint64_t>(dIntervalUs);
    }
}

bool CRequestRateLimiter::WaitForTurn(const CStopSignal* pStop) {
    if (m_nIntervalUs == 0) {
        return true;
    }
    uint64_t nTurnUs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint64_t nNowUs = NowUs();
        // An idle limiter saves up no turns: a slot in the past is moved to now, so a pause never
        // allows a later burst.
        nTurnUs = m_nNextTurnUs > nNowUs ? m_nNextTurnUs : nNowUs;
        m_nNextTurnUs = nTurnUs + m_nIntervalUs;
    }
    const uint64_t nNowUs = NowUs();
    if (nTurnUs <= nNowUs) {
        return pStop == nullptr || !pStop->IsRaised();
    }
    const uint64_t nWaitUs = nTurnUs - nNowUs;
    if (pStop == nullptr) {
        std::this_thread::sleep_for(std::chrono::microseconds(nWaitUs));
        return true;
    }
    // The wait ends on the millisecond; the remainder keeps the spacing exact.
    if (!pStop->SleepUnlessRaised(nWaitUs / 1000)) {
        return false;
    }
    const uint64_t nLateNowUs = NowUs();
    // For example, a wait of 2700 µs sleeps 2 ms in SleepUnlessRaised and the remaining time here.
    if (nLateNowUs < nTurnUs) {
        std::this_thread::sleep_for(std::chrono::microseconds(nTurnUs - nLateNowUs));
    }
    return true;
}
