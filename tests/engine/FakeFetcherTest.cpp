// A run with a fetcher of the test's own: what the mission counts, lists and retries depends
// only on what each request gave, so these cases need no server and no network.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/hosts/TileHostTable.h"
#include "engine/run/MapDownloadMission.h"

namespace {

using engine_test::CProgressRecorder;
using engine_test::CVectorSource;
using engine_test::ExpectedTileFile;
using engine_test::ReadFile;

// The same language and server go to UrlOf and to the mission, so the URLs answered here are the
// ones the run asks for.
constexpr int32_t kLanguage = 1;
constexpr int32_t kServer = 0;
const std::string kBody = "fake tile bytes";

// Answers by URL: a queue of statuses for each URL it is told about (the last one repeats),
// 200 for any other. A 200 "saves" by writing kBody to the file. Counts every request and the
// fetchers it made.
class CFakeFetchers : public ITileFetcherFactory {
public:
    // The vector replaces any earlier queue for the URL. It must hold at least one status, because
    // NextStatus indexes its last element.
    void Answer(const std::string& strUrl, std::vector<int> statuses) {
        std::lock_guard lock(m_mutex);
        m_answers[strUrl] = std::move(statuses);
    }

    // This is called under the factory's lock from any worker thread. The abort handle is ignored.
    // Each fetcher keeps a reference to this factory, so the factory must outlive the fetchers.
    CResult<std::unique_ptr<ITileFetcher>> MakeFetcher(
        const CHttpOptions& options, std::shared_ptr<const CHttpAbort>) const override {
        std::lock_guard lock(m_mutex);
        ++m_nFetchersMade;
        m_agents.insert(options.strUserAgent);
        return std::unique_ptr<ITileFetcher>(std::make_unique<CFetcher>(*this));
    }

    // Counts every NextStatus call for the URL, from FetchToFile and FetchToMemory alike, and
    // gives 0 for a URL never asked for.
    int Requests(const std::string& strUrl) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_requests.find(strUrl);
        return it == m_requests.end() ? 0 : it->second;
    }
    int FetchersMade() const {
        std::lock_guard lock(m_mutex);
        return m_nFetchersMade;
    }
    std::set<std::string> Agents() const {
        std::lock_guard lock(m_mutex);
        return m_agents;
    }

private:
    // Holds no state of its own, so fetchers of different workers share one request count and one
    // status queue per URL.
    class CFetcher : public ITileFetcher {
    public:
        explicit CFetcher(const CFakeFetchers& owner) : m_owner(owner) {}

        CFetchOutcome FetchToFile(const CFetchRequest& request,
                                  const std::filesystem::path& file) override {
            const int nStatus = m_owner.NextStatus(request.strUrl);
            CFetchOutcome outcome;
            if (nStatus != 200) {
                // The -1 takes the place the retry-policy cases give a missing Retry-After. The
                // reason "status 503" is what the list later extends with the request count.
                outcome.failure = {EFetchFailure::Status, nStatus, -1};
                outcome.strReason = "status " + std::to_string(nStatus);
                return outcome;
            }
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before the outcome returns.
            std::ofstream(file, std::ios::binary) << kBody;
            return outcome;
        }

        CResult<std::string> FetchToMemory(const CFetchRequest& request, size_t) override {
            return m_owner.NextStatus(request.strUrl) == 200
                       ? CResult<std::string>(kBody)
                       : CResult<std::string>::Failure("status");
        }

    private:
        const CFakeFetchers& m_owner;
    };

    // operator[] starts an unseen URL at 0, and the post-increment makes the first request index
    // 0. For {503, 200}, requests give 503, then 200, then 200 again. For {503}, min keeps every
    // index at 0.
    int NextStatus(const std::string& strUrl) const {
        std::lock_guard lock(m_mutex);
        const int nRequest = m_requests[strUrl]++;
        const auto it = m_answers.find(strUrl);
        if (it == m_answers.end()) {
            return 200;
        }
        const std::vector<int>& statuses = it->second;
        return statuses[std::min<size_t>(static_cast<size_t>(nRequest), statuses.size() - 1)];
    }

    // The maps and counters are mutable because the const overrides update them.
    mutable std::mutex m_mutex;  // guards every field below
    std::map<std::string, std::vector<int>> m_answers;
    mutable std::map<std::string, int> m_requests;
    mutable int m_nFetchersMade = 0;
    mutable std::set<std::string> m_agents;
};

// Builds the URL with a fresh CTileHostTable and dereferences the result unchecked, so the test's
// tiles must have a URL.
std::string UrlOf(const CTileIndex& tile) {
    return *CTileHostTable().TileUrl(kLanguage, kServer, tile);
}

class FakeFetcherRun : public engine_test::CTempWorkDirTest {
protected:
    // Runs the tiles on nWorkers workers with the fake fetchers to the last report; gives the
    // counts, the workers stopped.
    CMissionCounts Run(const std::vector<CTileIndex>& tiles, uint32_t nWorkers, uint32_t nRetries) {
        CMissionOptions options;
        options.pFetchers = m_pFetchers;
        options.retry.nRetries = nRetries;
        options.retry.nBaseDelayMs = 1;
        options.retry.nMaxDelayMs = 1;
        options.http.strUserAgent = "FakeRun/1.0";
        CProgressRecorder recorder;
        CMapDownloadMission mission(std::make_unique<CVectorSource>(tiles),
                                    static_cast<int64_t>(tiles.size()), L"maps", nWorkers,
                                    kLanguage, kServer, &recorder, options);
        EXPECT_TRUE(recorder.WaitForReports(tiles.size()));
        return mission.GetCounts();
    }

    // Shared with the options, so the test can read the counts and queues after the run.
    const std::shared_ptr<CFakeFetchers> m_pFetchers = std::make_shared<CFakeFetchers>();
};

TEST_F(FakeFetcherRun, CountsListsAndRetriesFollowWhatEachRequestGave) {
    const CTileIndex notFound{100, 200, 9};
    const CTileIndex alwaysBusy{101, 200, 9};
    const CTileIndex busyOnce{102, 200, 9};
    const CTileIndex saved{103, 200, 9};
    m_pFetchers->Answer(UrlOf(notFound), {404});
    m_pFetchers->Answer(UrlOf(alwaysBusy), {503});
    m_pFetchers->Answer(UrlOf(busyOnce), {503, 200});

    // With 2 retries, the 404 is not retried (1 request), the lasting 503 takes 1 + 2 = 3, and
    // busyOnce is saved on its second request.
    const CMissionCounts counts = Run({notFound, alwaysBusy, busyOnce, saved}, 2, 2);

    EXPECT_EQ(counts.nTotal, 4);
    EXPECT_EQ(counts.nSaved, 2);
    EXPECT_EQ(counts.nFailed, 2);
    EXPECT_EQ(m_pFetchers->Requests(UrlOf(notFound)), 1) << "a 404 is final at once";
    EXPECT_EQ(m_pFetchers->Requests(UrlOf(alwaysBusy)), 3) << "one request and two retries";
    EXPECT_EQ(m_pFetchers->Requests(UrlOf(busyOnce)), 2);
    EXPECT_EQ(m_pFetchers->Requests(UrlOf(saved)), 1);
    EXPECT_EQ(ReadFile(ExpectedTileFile(busyOnce)), kBody);
    EXPECT_EQ(ReadFile(ExpectedTileFile(saved)), kBody);
    EXPECT_FALSE(std::filesystem::exists(ExpectedTileFile(notFound)));

    const std::string list = ReadFile("maps/failed-tiles.tsv");
    EXPECT_NE(list.find("9\t100\t200\t" + UrlOf(notFound) + "\tstatus 404\n"), std::string::npos)
        << list;
    EXPECT_NE(list.find("9\t101\t200\t" + UrlOf(alwaysBusy) + "\tstatus 503 (after 3 requests)\n"),
              std::string::npos)
        << list;
    // Only busyOnce has x = 102, so no line can contain "\t102\t".
    EXPECT_EQ(list.find("\t102\t"), std::string::npos) << "a tile saved on retry is no failure";
}

TEST_F(FakeFetcherRun, EachWorkerMakesOneFetcherWithTheRunsOptions) {
    std::vector<CTileIndex> tiles;
    for (int32_t x = 0; x < 40; ++x) {
        tiles.push_back({x, 7, 9});
    }

    // 40 tiles on 4 workers with no retries. A worker may make no fetcher at all, so only the
    // range 1 to 4 is checked. The single agent shows that options.http reaches MakeFetcher.
    const CMissionCounts counts = Run(tiles, 4, 0);

    EXPECT_EQ(counts.nSaved, 40);
    EXPECT_GE(m_pFetchers->FetchersMade(), 1);
    EXPECT_LE(m_pFetchers->FetchersMade(), 4) << "a fetcher per worker, not per tile";
    EXPECT_EQ(m_pFetchers->Agents(), std::set<std::string>{"FakeRun/1.0"});
}

}  // namespace
