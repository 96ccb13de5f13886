#include "engine/threads/StopSignal.h"

#include <chrono>

void CStopSignal::Raise() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bRaised = true;
    }
    m_raised.notify_all();
}

bool CStopSignal::IsRaised() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bRaised;
}

// The wait goes in pieces of a day at most: a longer duration at once would overflow the clock's
// arithmetic and end the wait at once or never.
bool CStopSignal::SleepUnlessRaised(uint64_t ms) const {
    constexpr uint64_t kLongestPieceMs = 24ull * 3600 * 1000;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (ms > 0) {
        const uint64_t nPieceMs = ms < kLongestPieceMs ? ms : kLongestPieceMs;
        if (m_raised.wait_for(lock, std::chrono::milliseconds(nPieceMs),
                              [this] { return m_bRaised; })) {
            return false;
        }
        ms -= nPieceMs;
    }
    return !m_bRaised;
}
