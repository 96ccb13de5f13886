#include "platform/OneShotSignal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

// The waiter destroys the signal the moment Wait returns, as a transfer's owner does; given
// before, during or after the wait, the value written before Give is seen, and no signal is
// lost (the test would hang) nor touched after its end (ASan and TSan would tell).
TEST(OneShotSignal, EveryHandOverArrivesWithWhatWasWrittenBeforeIt) {
    constexpr int kRounds = 2000;
    for (int round = 0; round < kRounds; ++round) {
        struct CBox {
            COneShotSignal signal;
            std::string text;
        };
        auto pBox = std::make_unique<CBox>();
        CBox* pShared = pBox.get();
        std::thread giver([pShared, round] {
            if (round % 3 == 0) {
                std::this_thread::yield();
            }
            pShared->text = "round " + std::to_string(round);
            pShared->signal.Give();
        });
        if (round % 3 == 1) {
            std::this_thread::yield();
        }
        pBox->signal.Wait();
        EXPECT_EQ(pBox->text, "round " + std::to_string(round));
        pBox.reset();
        giver.join();
    }
}
