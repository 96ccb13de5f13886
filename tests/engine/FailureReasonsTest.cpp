// The commonest failure reason of a run: counted by text, ties broken the same way whatever the
// order of the failures, and a flood of different texts kept bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run/FailureReasons.h"

namespace {

TEST(FailureReasons, TheCommonestIsCountedAndTiesDoNotDependOnOrder) {
    const struct {
        const char* name;
        std::vector<std::string> reasons;
        std::string commonest;
        int64_t nCount;
    } cases[] = {
        {"none", {}, "", 0},
        {"one", {"status 404"}, "status 404", 1},
        {"most", {"status 404", "cannot connect", "status 404"}, "status 404", 2},
        {"a tie", {"status 503", "cannot connect"}, "cannot connect", 1},
        {"the same tie reversed", {"cannot connect", "status 503"}, "cannot connect", 1},
    };
    for (const auto& c : cases) {
        CFailureReasons reasons;
        for (const std::string& reason : c.reasons) {
            reasons.Add(reason);
        }
        EXPECT_EQ(reasons.Commonest().strReason, c.commonest) << c.name;
        EXPECT_EQ(reasons.Commonest().nCount, c.nCount) << c.name;
    }
}

// Reasons that name each tile (a path that cannot be written) must not grow without bound.
TEST(FailureReasons, PastTheLimitNewTextsAreNotKeptButKnownOnesStillCount) {
    CFailureReasons reasons;
    for (size_t i = 0; i < CFailureReasons::kMaxReasons + 100; ++i) {
        reasons.Add("cannot write tile " + std::to_string(i));
    }
    reasons.Add("status 404");
    EXPECT_EQ(reasons.Commonest().nCount, 1);
    reasons.Add("cannot write tile 7");
    EXPECT_EQ(reasons.Commonest().strReason, "cannot write tile 7");
    EXPECT_EQ(reasons.Commonest().nCount, 2);
}

}  // namespace
