// A switch that cuts HTTP transfers short. Whoever may have to stop transfers (a download run,
// the map dialog's fetcher) owns one and hands it to the sessions that are to obey it; once it
// is raised, every transfer of those sessions fails at once, and so does every later one.
#pragma once

#include <atomic>
#include <mutex>
#include <set>

class CHttpAbort {
public:
    // Any thread; wakes the transfers that are waiting for network events.
    void Raise();
    bool IsRaised() const { return m_bRaised.load(std::memory_order_acquire); }

    // A transfer waiting in this libcurl multi handle is woken by Raise until Unwatch.
    void Watch(void* pMulti) const;
    void Unwatch(void* pMulti) const;

private:
    std::atomic<bool> m_bRaised{false};
    mutable std::mutex m_mutex;
    mutable std::multiset<void*> m_watched;  // under m_mutex
};
