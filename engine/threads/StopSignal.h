// A one-way flag that ends waits early: raised once by whoever stops a run, seen by every
// worker that waits for a back-off or for its turn under the rate limit. Any thread may call
// any member.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CStopSignal {
public:
    void Raise();
    bool IsRaised() const;

    // Waits up to ms; true when the full time passed, false when the signal is (or gets) raised.
    bool SleepUnlessRaised(uint64_t ms) const;

private:
    // State below is protected by m_mutex.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_raised;
    bool m_bRaised = false;
};
