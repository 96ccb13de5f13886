// The map's tile fetcher against the local tile server: tiles arrive in memory, failures arrive
// as failures, and Stop ends fetches that the server holds, with no delivery afterwards.
#include "app/common/MapTileFetcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/hosts/TileLocation.h"
#include "tools/TileServer.h"

namespace {

// The deliveries, as the fetcher's threads hand them over.
class CDeliveries {
public:
    void Take(const CTileIndex& tile, std::optional<std::string> body) {
        std::lock_guard lock(m_mutex);
        m_bodies[{tile.m_nX, tile.m_nY}] = std::move(body);
        m_changed.notify_all();
    }
    bool WaitFor(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return m_bodies.size() >= count; });
    }
    std::map<std::pair<int, int>, std::optional<std::string>> Bodies() {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::pair<int, int>, std::optional<std::string>> m_bodies;
};

class MapTileFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.SetThreadCount(16);
        ASSERT_TRUE(m_server.Start());
        m_http.strConnectTo = "127.0.0.1:" + std::to_string(m_server.Port());
    }
    CMapTileFetcher::CDelivery Deliver() {
        return [this](const CTileIndex& tile, std::optional<std::string> body) {
            m_deliveries.Take(tile, std::move(body));
        };
    }

    CTileServer m_server;
    CHttpOptions m_http;
    CDeliveries m_deliveries;
};

TEST_F(MapTileFetcherTest, TilesArriveInMemoryAndFailuresAsNone) {
    const int z = ZoomOfLevel(7);
    m_server.SetFault(1, 0, z, ETileFault::Status404);
    m_server.SetFault(2, 0, z, ETileFault::HalfBodyThenClose);
    CMapTileFetcher fetcher(CTileHostTable(), m_http, 1, 2, Deliver());
    fetcher.Want({{0, 0, 7}, {1, 0, 7}, {2, 0, 7}, {3, 0, 7}});
    ASSERT_TRUE(m_deliveries.WaitFor(4));
    fetcher.Stop();
    const auto bodies = m_deliveries.Bodies();
    EXPECT_EQ(bodies.at({0, 0}), CTileServer::TilePng(0, 0, z));
    EXPECT_EQ(bodies.at({3, 0}), CTileServer::TilePng(3, 0, z));
    EXPECT_FALSE(bodies.at({1, 0}));
    EXPECT_FALSE(bodies.at({2, 0}));
    // The English row's URL form, the agent of the options.
    for (const CTileRequest& request : m_server.Requests()) {
        EXPECT_EQ(request.path.rfind("/vt/lyrs=m@196000000&", 0), 0u) << request.path;
        EXPECT_EQ(request.host, "127.0.0.1:27612");
    }
}

TEST_F(MapTileFetcherTest, StopEndsHeldFetchesAndNothingIsDeliveredAfter) {
    m_server.SetDefaultFault(ETileFault::Stall);
    CMapTileFetcher fetcher(CTileHostTable(), m_http, 0, 0, Deliver());
    std::vector<CTileIndex> tiles;
    for (int x = 0; x < 10; ++x) {
        tiles.push_back({x, 0, 7});
    }
    fetcher.Want(tiles);
    // At most four at once: the others wait for a free thread.
    ASSERT_TRUE(m_server.WaitForRequestCount(CMapTileFetcher::kMaxFetches, 60000));
    EXPECT_FALSE(m_server.WaitForRequestCount(CMapTileFetcher::kMaxFetches + 1, 300));
    fetcher.Stop();  // returns although the server holds every answer
    EXPECT_TRUE(m_deliveries.Bodies().empty());
    m_server.Stop();
}

TEST_F(MapTileFetcherTest, NewWishesReplaceTheOnesNotUnderWay) {
    m_server.SetDelayMs(200);
    CMapTileFetcher fetcher(CTileHostTable(), m_http, 0, 0, Deliver());
    std::vector<CTileIndex> first;
    for (int x = 0; x < 12; ++x) {
        first.push_back({x, 0, 7});
    }
    fetcher.Want(first);
    ASSERT_TRUE(m_server.WaitForRequestCount(CMapTileFetcher::kMaxFetches, 60000));
    fetcher.Want({{50, 50, 7}});
    ASSERT_TRUE(m_deliveries.WaitFor(CMapTileFetcher::kMaxFetches + 1));
    fetcher.Stop();
    const auto bodies = m_deliveries.Bodies();
    EXPECT_TRUE(bodies.contains({50, 50}));
    EXPECT_LE(bodies.size(), static_cast<size_t>(CMapTileFetcher::kMaxFetches + 1));
}

}  // namespace
