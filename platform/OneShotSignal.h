// A signal given once by one thread and waited for once by another, at the cost of one system
// call on each side at most: the waiter sleeps only if the signal has not come yet, and the
// giver wakes only a waiter that sleeps. The waiter may destroy the signal as soon as Wait
// returns; the giver does not touch it after Give.
#pragma once

#include <atomic>
#include <cstdint>

class COneShotSignal {
public:
    COneShotSignal() = default;
    COneShotSignal(const COneShotSignal&) = delete;
    COneShotSignal& operator=(const COneShotSignal&) = delete;

    // Whatever the giving thread wrote before Give is visible to the waiter after Wait.
    void Give();
    void Wait();

private:
    enum : uint32_t { kIdle, kSleeping, kGiven };
    std::atomic<uint32_t> m_nState{kIdle};
};
