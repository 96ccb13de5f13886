// The plan both front ends run: the tiles of shards and lists, the failed list's name, the run
// key that keeps the shards of one run together, and the refusals with their kinds.
#include "app/common/RunPlan.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/common/TestFiles.h"

namespace {

// The city of the command's examples, levels 5 to 7: 38 tiles.
CDownloadRequest City() {
    CDownloadRequest r;
    r.m_area.dWest = 116.2;
    r.m_area.dNorth = 40.1;
    r.m_area.dEast = 116.6;
    r.m_area.dSouth = 39.8;
    r.m_nMinLevel = 5;
    r.m_nMaxLevel = 7;
    r.m_saveFolder = "maps";
    r.m_bSkipSaved = true;
    r.m_nConnections = 2;
    return r;
}

std::vector<CTileIndex> TilesOf(CRunPlan& plan) {
    std::vector<CTileIndex> tiles;
    CTileIndex tile;
    while (plan.pTiles && plan.pTiles->Next(tile)) {
        tiles.push_back(tile);
    }
    return tiles;
}

TEST(RunPlan, TheWholeRequestIsTheRectangleWithTheRequestsFetchSettings) {
    const CResult<CRunPlan> plan = PlanRun(City(), CRunChoices(), CMissionOptions());
    ASSERT_TRUE(plan) << plan.Reason();
    EXPECT_EQ(plan->pTiles, nullptr) << "the mission walks the rectangle itself";
    EXPECT_EQ(plan->nTiles, 38);
    EXPECT_EQ(plan->strFailedListName, "failed-tiles.tsv");
    EXPECT_TRUE(plan->options.bSkipSaved);
    EXPECT_EQ(plan->options.http.nMaxConnectionsPerHost, 2u);
}

// Three shards: disjoint slices covering the run, each with its own list, one key for all.
TEST(RunPlan, ShardsSliceTheRunAndShareOneKey) {
    std::set<std::string> keys;
    std::vector<CTileIndex> all;
    for (int64_t nIndex = 0; nIndex < 3; ++nIndex) {
        CRunChoices choices;
        choices.shard = CShard{nIndex, 3};
        CResult<CRunPlan> plan = PlanRun(City(), choices, CMissionOptions());
        ASSERT_TRUE(plan) << plan.Reason();
        EXPECT_EQ(plan->nFirst, all.size()) << nIndex;
        EXPECT_EQ(plan->strFailedListName, "failed-tiles." + std::to_string(nIndex) + "-of-3.tsv");
        const std::vector<CTileIndex> tiles = TilesOf(plan.Value());
        EXPECT_EQ(static_cast<int64_t>(tiles.size()), plan->nTiles) << nIndex;
        all.insert(all.end(), tiles.begin(), tiles.end());
        keys.insert(plan->strRunKey);
    }
    EXPECT_EQ(all.size(), 38u);
    EXPECT_EQ(keys.size(), 1u);
    CDownloadRequest other = City();
    other.m_nMaxLevel = 6;
    EXPECT_NE(PlanRun(other, CRunChoices(), CMissionOptions())->strRunKey, *keys.begin())
        << "another area's shards must not share the city's locks";
}

TEST(RunPlan, ListsAreReadOnceAndTheirRefusalsHaveKinds) {
    const test_files::CTempFolder folder;
    test_files::WriteFile(folder.Path() / "list.tsv", "level\tx\ty\n7\t843\t388\n7\t843\t388\n");
    CRunChoices choices;
    choices.tileLists = {folder.Path() / "list.tsv"};
    CResult<CRunPlan> plan = PlanRun(City(), choices, CMissionOptions());
    ASSERT_TRUE(plan) << plan.Reason();
    EXPECT_TRUE(plan->bFromLists);
    EXPECT_EQ(plan->nTiles, 1);
    EXPECT_EQ(plan->nDuplicates, 1);
    EXPECT_EQ(TilesOf(plan.Value()), (std::vector<CTileIndex>{{843, 388, 7}}));

    choices.tileLists = {folder.Path() / "missing.tsv"};
    const CResult<CRunPlan> missing = PlanRun(City(), choices, CMissionOptions());
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.Kind(), EFailure::Other) << missing.Reason();

    // A list long enough for the reading to look at the stop on its way.
    std::string lines = "level\tx\ty\n";
    for (int x = 0; x < 10000; ++x) {
        lines += "0\t" + std::to_string(x) + "\t0\n";
    }
    test_files::WriteFile(folder.Path() / "long.tsv", lines);
    choices.tileLists = {folder.Path() / "long.tsv"};
    CMissionOptions stopped;
    stopped.isStopRequested = [] { return true; };
    const CResult<CRunPlan> interrupted = PlanRun(City(), choices, stopped);
    EXPECT_FALSE(interrupted);
    EXPECT_EQ(interrupted.Kind(), EFailure::Interrupted) << interrupted.Reason();
    EXPECT_EQ(interrupted.Kind(), EFailure::Interrupted) << interrupted.Reason();
}

}  // namespace
