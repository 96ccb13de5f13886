// Caps the requests of all workers together at a number per second. Turns are handed out at
// even intervals (no bursts), so any window of T seconds holds at most T * rate + 1 requests.
// Shared by the workers of one run; any thread may call WaitForTurn.
#pragma once

#include <cstdint>
#include <mutex>

class CStopSignal;

class CRequestRateLimiter {
public:
    // dPerSecond <= 0 means no limit: every turn is given at once.
    explicit CRequestRateLimiter(double dPerSecond);

    // Waits for the caller's turn to send one request. False, without a turn, when pStop (may
    // be null) is raised before it comes.
    bool WaitForTurn(const CStopSignal* pStop);

    bool IsLimited() const { return m_nIntervalUs > 0; }

private:
    uint64_t m_nIntervalUs = 0;
    std::mutex m_mutex;
    uint64_t m_nNextTurnUs = 0;  // guarded by m_mutex; steady-clock microseconds
};
