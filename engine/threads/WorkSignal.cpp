#include "engine/threads/WorkSignal.h"

uint64_t CWorkSignal::Mark() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nChanges;
}

void CWorkSignal::NotifyChanged() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nChanges;
    }
    m_changed.notify_all();
}

// The lock is taken, not only the notification sent: a waiter between its stop check and its
// wait holds it, so the wake cannot fall into that gap.
void CWorkSignal::WakeWaiters() {
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_changed.notify_all();
}

void CWorkSignal::WaitForChange(uint64_t nMark,
                                const std::function<bool()>& isStopRequested) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_nChanges != nMark || isStopRequested(); });
}
