// Wakes idle workers: a job source says through it when jobs appear or when it has handed out
// everything, and a worker's stop request wakes its wait. The source owns it; it must outlive
// every worker that waits on it. Any thread may call any member.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class CWorkSignal {
public:
    // Taken before asking the source for a job, so that news arriving between the answer and
    // the wait is not missed.
    uint64_t Mark() const;

    // The source has jobs again, or will never have any more: idle workers ask once more.
    void NotifyChanged();

    // Wakes every waiter to look at its stop request again; the source's news are unchanged.
    void WakeWaiters();

    // Waits until the source changed after nMark or isStopRequested() gives true; the
    // predicate is called with this signal's lock held.
    void WaitForChange(uint64_t nMark, const std::function<bool()>& isStopRequested) const;

private:
    // State below is protected by m_mutex.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    uint64_t m_nChanges = 0;
};
