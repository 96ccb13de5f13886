/*
 * A one-way stop flag under a mutex, paired with a condition variable so that sleepers wake as
 * soon as it is raised.
 */
#include "engine/StopSignal.h"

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

bool CStopSignal::SleepUnlessRaised(uint64_t ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // True when the whole time passed unraised; the predicate also catches a raise that came
    // before the wait began.
    return !m_raised.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bRaised; });
}
