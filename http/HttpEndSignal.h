// Internal to the HTTP session: where a transfer's end crosses from the transfer thread to the
// thread that waits for it. Delivered once, waited for once, with one system call on each side
// at most; the waiting thread may destroy it as soon as Wait returns.
#pragma once

#include <utility>

#include "http/HttpBodySink.h"
#include "platform/OneShotSignal.h"

class CHttpEndSignal {
public:
    // Transfer thread: the last touch of the transfer.
    void Deliver(CHttpEnd end) {
        m_end = std::move(end);
        m_signal.Give();
    }

    // Requesting thread.
    CHttpEnd Wait() {
        m_signal.Wait();
        return std::move(m_end);
    }

private:
    COneShotSignal m_signal;
    CHttpEnd m_end;  // written before Give, read after Wait
};
