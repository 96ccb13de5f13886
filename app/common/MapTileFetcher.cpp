/*
 * Fetches map tiles into memory on kMaxFetches threads, all started by the constructor. Want
 * replaces the queue, NextTile moves the front tile into the under-way set, and Work fetches it,
 * removes it from the set and hands it to the delivery. m_mutex guards the queue, the set and the
 * stop flag. The delivery runs while m_mutex is held, so it must not call Want or Stop. Stop
 * aborts every fetcher through the shared abort and joins the threads.
 */
#include "app/common/MapTileFetcher.h"

#include <memory>
#include <tuple>

namespace {

// A map tile larger than this is no tile: the rest is not read.
constexpr size_t kMaxTileBytes = 4 * 1024 * 1024;

}  // namespace

bool CTileOrder::operator()(const CTileIndex& a, const CTileIndex& b) const {
    return std::tie(a.m_nLevel, a.m_nX, a.m_nY) < std::tie(b.m_nLevel, b.m_nX, b.m_nY);
}

CMapTileFetcher::CMapTileFetcher(const CTileHostTable& hosts, const CHttpOptions& http,
                                 int32_t nLanguage, int32_t nServer, CDelivery deliver,
                                 std::shared_ptr<ITileFetcherFactory> pFetchers)
    : m_pFetchers(pFetchers ? std::move(pFetchers) : HttpTileFetchers()),
      m_hosts(hosts),
      m_http(http),
      m_nLanguage(nLanguage),
      m_nServer(nServer),
      m_deliver(std::move(deliver)) {
    // The threads start only after every member is initialised, because Work uses all of them.
    for (int i = 0; i < kMaxFetches; ++i) {
        m_threads.emplace_back([this] { Work(); });
    }
}

CMapTileFetcher::~CMapTileFetcher() {
    // Joins the threads before the members they use are destroyed. Stop may already have run, and
    // the joinable check makes a second call harmless.
    Stop();
}

void CMapTileFetcher::Want(const std::vector<CTileIndex>& tiles) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        for (const CTileIndex& tile : tiles) {
            // A tile already being fetched is not queued again, so it is never fetched twice at
            // once.
            if (!m_underWay.contains(tile)) {
                m_queue.push_back(tile);
            }
        }
    }
    m_wake.notify_all();
}

void CMapTileFetcher::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
        m_queue.clear();
    }
    m_pAbort->Raise();
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void CMapTileFetcher::Work() {
    // Each thread has its own fetcher, and all of them share one abort. If making the fetcher
    // fails, the thread still takes tiles and delivers each one with no body.
    CResult<std::unique_ptr<ITileFetcher>> fetcher = m_pFetchers->MakeFetcher(m_http, m_pAbort);
    while (const std::optional<CTileIndex> tile = NextTile()) {
        std::optional<std::string> body;
        if (fetcher) {
            body = Fetch(*fetcher.Value(), *tile);
        }
        std::lock_guard lock(m_mutex);
        m_underWay.erase(*tile);
        // A stopped fetcher delivers nothing: its receiver may be going away.
        if (!m_bStopping) {
            m_deliver(*tile, std::move(body));
        }
    }
}

std::optional<CTileIndex> CMapTileFetcher::NextTile() {
    std::unique_lock lock(m_mutex);
    // Wakes for a stop or a new wish. A stop wins over tiles still queued.
    m_wake.wait(lock, [this] { return m_bStopping || !m_queue.empty(); });
    if (m_bStopping) {
        return std::nullopt;
    }
    const CTileIndex tile = m_queue.front();
    m_queue.pop_front();
    m_underWay.insert(tile);
    return tile;
}

std::optional<std::string> CMapTileFetcher::Fetch(ITileFetcher& fetcher,
                                                  const CTileIndex& tile) const {
    const std::optional<std::string> url = m_hosts.TileUrl(m_nLanguage, m_nServer, tile);
    if (!url) {
        return std::nullopt;
    }
    CFetchRequest request(*url);
    request.pHeaders = &m_hosts.Headers(m_nLanguage, m_nServer);
    // A body larger than kMaxTileBytes is not read in full.
    CResult<std::string> body = fetcher.FetchToMemory(request, kMaxTileBytes);
    if (!body) {
        return std::nullopt;
    }
    return std::move(body.Value());
}
