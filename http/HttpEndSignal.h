// Internal to the HTTP session: where a transfer's end crosses from the transfer thread to the
// thread that waits for it. Delivered once, waited for once; the only lock a transfer's two
// threads share.
#pragma once

#include <condition_variable>
#include <mutex>

#include "http/HttpBodySink.h"

class CHttpEndSignal {
public:
    // Transfer thread: the last touch of the transfer, whose owner may destroy it at once.
    void Deliver(CHttpEnd end) {
        std::lock_guard lock(m_mutex);
        m_end = std::move(end);
        m_bDelivered = true;
        m_delivered.notify_one();  // under the lock: the waiter cannot leave before this returns
    }

    // Requesting thread.
    CHttpEnd Wait() {
        std::unique_lock lock(m_mutex);
        m_delivered.wait(lock, [this] { return m_bDelivered; });
        return std::move(m_end);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_delivered;
    bool m_bDelivered = false;  // under m_mutex
    CHttpEnd m_end;             // under m_mutex
};
