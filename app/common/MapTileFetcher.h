// Fetches the map dialog's tiles into memory on a small pool of threads, through the download's
// URL building, HTTP options and fetchers; writes nothing anywhere. The newest wishes go first, and
// a tile no longer wanted is not asked for. Owns its threads from construction to Stop (or its
// destructor); the delivery runs on those threads and must not wait for the caller's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/geometry/TileGeometry.h"
#include "engine/hosts/TileHostTable.h"
#include "http/HttpOptions.h"
#include "net/TileFetcher.h"

// Orders tiles so that they can be kept in sets and maps.
struct CTileOrder {
    bool operator()(const CTileIndex& a, const CTileIndex& b) const;
};

class CMapTileFetcher {
public:
    // The tile's body, or none when it could not be fetched (any status but 200 included).
    using CDelivery = std::function<void(const CTileIndex&, std::optional<std::string>)>;

    static constexpr int kMaxFetches = 4;

    // pFetchers null: the fetchers over the HTTP client.
    CMapTileFetcher(const CTileHostTable& hosts, const CHttpOptions& http, int32_t nLanguage,
                    int32_t nServer, CDelivery deliver,
                    std::shared_ptr<ITileFetcherFactory> pFetchers = nullptr);
    ~CMapTileFetcher();
    CMapTileFetcher(const CMapTileFetcher&) = delete;
    CMapTileFetcher& operator=(const CMapTileFetcher&) = delete;

    // The tiles wanted now, most wanted first; replaces the earlier wishes not yet under way.
    void Want(const std::vector<CTileIndex>& tiles);

    // Aborts the fetches under way and waits for the threads; no delivery follows. Returns soon
    // whatever the server does.
    void Stop();

private:
    void Work();
    std::optional<CTileIndex> NextTile();
    std::optional<std::string> Fetch(ITileFetcher& fetcher, const CTileIndex& tile) const;

    const std::shared_ptr<ITileFetcherFactory> m_pFetchers;
    const std::shared_ptr<CHttpAbort> m_pAbort = std::make_shared<CHttpAbort>();
    CTileHostTable m_hosts;
    CHttpOptions m_http;
    int32_t m_nLanguage;
    int32_t m_nServer;
    CDelivery m_deliver;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<CTileIndex> m_queue;               // under m_mutex
    std::set<CTileIndex, CTileOrder> m_underWay;  // under m_mutex
    bool m_bStopping = false;                     // under m_mutex
    std::vector<std::thread> m_threads;
};
