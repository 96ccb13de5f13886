/*
 * Checks CWin32Mutex through IMutex: a thread may take it again while holding it and must release
 * once per take, a timed take of a lock held elsewhere fails, and CScopeLock releases on every way
 * out of its scope, nested guards included.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "platform/Lock.h"

namespace {

// Asks a thread of its own to take the lock without waiting, and releases what it got.
bool OtherThreadCanTake(IMutex& mutex, uint32_t dwTimeoutMs = 0) {
    // Runs on a thread of its own because the holder may take the lock again, so trying from the
    // holding thread would prove nothing; get waits for the answer.
    return std::async(std::launch::async,
                      [&mutex, dwTimeoutMs] {
                          const bool bGot = mutex.Lock(dwTimeoutMs);
                          if (bGot) {
                              mutex.Unlock();
                          }
                          return bGot;
                      })
        .get();
}

TEST(Lock, HolderReleasesOncePerTakeBeforeAnotherThreadGetsIt) {
    CWin32Mutex mutex;
    ASSERT_TRUE(mutex.Lock(INFINITE_WAIT));
    ASSERT_TRUE(mutex.Lock(INFINITE_WAIT));  // the same thread again: must not block

    // The waiter signals before it blocks in Lock, so the checks below run while it is waiting or
    // about to.
    std::promise<void> waiterStarted;
    std::future<void> waiter = std::async(std::launch::async, [&] {
        waiterStarted.set_value();
        mutex.Lock(INFINITE_WAIT);
        mutex.Unlock();
    });
    waiterStarted.get_future().wait();

    EXPECT_FALSE(OtherThreadCanTake(mutex));
    ASSERT_TRUE(mutex.Unlock());
    EXPECT_FALSE(OtherThreadCanTake(mutex)) << "one release of two must keep the lock";
    // A zero wait only looks at the waiter: it stays blocked while one take remains.
    EXPECT_NE(waiter.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    ASSERT_TRUE(mutex.Unlock());
    waiter.get();  // the waiting thread gets the lock now and gives it back
    EXPECT_TRUE(OtherThreadCanTake(mutex));
}

TEST(Lock, TimedTakeOfALockHeldElsewhereGivesFalse) {
    CWin32Mutex mutex;
    std::promise<void> held;
    std::promise<void> release;
    std::future<void> holder = std::async(std::launch::async, [&] {
        mutex.Lock(INFINITE_WAIT);
        held.set_value();
        release.get_future().wait();
        mutex.Unlock();
    });
    held.get_future().wait();

    // Both a zero and a 20 ms limit give up while the other thread holds the lock.
    EXPECT_FALSE(mutex.Lock(0));
    EXPECT_FALSE(mutex.Lock(20));

    release.set_value();
    holder.get();
    EXPECT_TRUE(mutex.Lock(0));
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(OtherThreadCanTake(mutex, 1000)) << "a timed take of a free lock succeeds";
}

enum class ELeave { kEarlyReturn, kEndOfScope, kException };

// Holds the lock through a guard, checks that the guard really holds it, and leaves as asked.
bool LeaveGuardedScope(IMutex& mutex, ELeave how) {
    CScopeLock lock(&mutex);
    EXPECT_FALSE(OtherThreadCanTake(mutex)) << "the guard must hold the lock";
    if (how == ELeave::kEarlyReturn) {
        return false;
    }
    if (how == ELeave::kException) {
        throw std::runtime_error("leaving by exception");
    }
    return true;
}

TEST(Lock, ScopeLockReleasesHoweverTheScopeIsLeft) {
    const struct {
        const char* name;
        ELeave how;
    } cases[] = {
        {"early return", ELeave::kEarlyReturn},
        {"end of scope", ELeave::kEndOfScope},
        {"exception", ELeave::kException},
    };
    for (const auto& c : cases) {
        CWin32Mutex mutex;
        // The exception case is caught here so the check below still runs for it.
        try {
            LeaveGuardedScope(mutex, c.how);
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(OtherThreadCanTake(mutex)) << c.name;
    }
}

// The inner guard's release leaves the outer take in place.
TEST(Lock, NestedScopeLocksOnOneThreadShareTheLock) {
    CWin32Mutex mutex;
    {
        CScopeLock outer(&mutex);
        { CScopeLock inner(&mutex); }
        EXPECT_FALSE(OtherThreadCanTake(mutex)) << "the outer guard still holds it";
    }
    EXPECT_TRUE(OtherThreadCanTake(mutex));
}

}  // namespace
