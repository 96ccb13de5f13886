// Tiles per second through the fetcher: K threads each fetch N tiles from the in-process tile
// server, a fresh fetcher per tile as the download task does, each saved as a new file under a
// temporary folder. Runs once with connections reused per thread and once with a new connection
// per tile.
//
//   fetch_bench [threads=8] [tiles-per-thread=1000]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpOptions.h"
#include "net/WinInetHttpFecher.h"
#include "platform/Utf8.h"
#include "tools/TileServer.h"

namespace {

struct CRun {
    double seconds = 0;
    int failures = 0;
};

int FetchTiles(const std::string& base, const std::filesystem::path& folder,
               const CHttpOptions& options, int thread, int tiles) {
    int failures = 0;
    const std::string threadFolder = (folder / std::to_string(thread)).string();
    for (int i = 0; i < tiles; ++i) {
        // A new file per tile, as in a download: replacing a file costs ext4 far more.
        const std::wstring file = Utf8ToWide(threadFolder + "/" + std::to_string(i / 1024) + "/" +
                                             std::to_string(i % 1024) + ".png");
        CWinInetHttpFecher fetcher(options);
        const std::wstring url = Utf8ToWide(base + CTileServer::TilePath(1, i, thread, 12));
        if (fetcher.OpenUrl(url) == 0 || fetcher.SaveToFile(file) == 0) {
            ++failures;
        }
    }
    return failures;
}

CRun Measure(const std::string& base, const std::filesystem::path& folder,
             const CHttpOptions& options, int threads, int tiles) {
    std::vector<int> failures(static_cast<size_t>(threads), 0);
    std::vector<std::thread> workers;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            failures[static_cast<size_t>(t)] = FetchTiles(base, folder, options, t, tiles);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    CRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int f : failures) {
        run.failures += f;
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int tiles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }

    CTileServer server;
    server.SetRecordRequests(false);
    server.SetThreadCount(static_cast<size_t>(threads) * 2 + 4);
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the tile server\n");
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    char pattern[] = "/tmp/orvelle-fetch-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::filesystem::path folder = pattern;

    std::printf("%d threads x %d tiles, %zu bytes per tile\n", threads, tiles,
                CTileServer::TilePng(0, 0, 12).size());
    for (bool reuse : {true, false}) {
        CHttpOptions options;
        options.bConnectionReuse = reuse;
        const CRun run = Measure(base, folder, options, threads, tiles);
        std::filesystem::remove_all(folder);
        std::printf("%-28s %8.0f tiles/s  (%.2f s, %d failed)\n",
                    reuse ? "connection reused per thread" : "new connection per tile",
                    threads * tiles / run.seconds, run.seconds, run.failures);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
