// The download mission end to end, for the scripts beside it: a rectangle of tiles given by tile
// indices at one level, fetched by a mission with N workers until every tile is reported.
//
//   mission_bench run <host:port> <x0> <y0> <x1> <y1> <level> <workers> <save-folder>
//                     [<tile-host> [<ca-file>]]
//       connects every tile host to host:port; prints seconds, tiles/s, CPU and peak memory.
//       <tile-host> ("https://tiles.bench.test") replaces the compiled host of the entry the
//       mission fetches from, and <ca-file> is trusted beside the system's authorities, so that
//       the mission can be measured over TLS as the window would run it with a tile-host file.
//   mission_bench handout <tiles>
//       hands out and takes back that many tiles with no worker; prints the peak memory.
//   mission_bench write-tiles <folder> <x0> <y0> <x1> <y1> <level>
//       writes the tile server's bytes of every tile to <folder>/<z>/<x>/<y>.png.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "engine/hosts/TileHost.h"
#include "engine/hosts/TileLocation.h"
#include "engine/run/MapDownloadMission.h"
#include "platform/MemoryPolicy.h"
#include "platform/Utf8.h"
#include "tools/TileServer.h"

namespace {

struct CTileRect {
    int32_t x0, y0, x1, y1, level;
};

// The centre of a tile, so that the window of two centres is exactly the tiles between them.
CCoord TileCentre(int32_t x, int32_t y, int32_t level) {
    const double n = std::ldexp(1.0, 17 - level);
    const double lon = (x + 0.5) / n * 360.0 - 180.0;
    const double lat = std::atan(std::sinh(M_PI * (1 - 2 * (y + 0.5) / n))) * 180.0 / M_PI;
    return CCoord(lat, lon, level);
}

// Like the front ends' receivers, a report costs the worker next to nothing; only the last one
// wakes the waiting main thread.
class CLastReport : public IMissionProgress {
public:
    void OnTileReported(const CMissionReport& report) override {
        if (!IsRunComplete(report.nCount, report.counts.nTotal)) {
            return;
        }
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bDone = true;
        m_done.notify_all();
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_bDone; });
    }

private:
    std::mutex m_mutex;  // guards m_bDone
    std::condition_variable m_done;
    bool m_bDone = false;
};

double CpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakMemoryKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The entry of the URL table every run here fetches from.
constexpr int32_t kLanguage = 1;
constexpr int32_t kServer = 0;

int RunMission(const std::string& connectTo, const CTileRect& r, uint32_t workers,
               const std::string& saveFolder, const std::string& tileHost,
               const std::string& caFile) {
    CMissionOptions options;
    options.http.strConnectTo = connectTo;
    options.http.strCaFile = caFile;
    if (!tileHost.empty()) {
        const CResult<CTileHost> host = CTileHost::Parse(tileHost);
        if (!host) {
            std::fprintf(stderr, "tile host %s: %s\n", tileHost.c_str(), host.Reason().c_str());
            return 2;
        }
        options.hosts.SetHost(kLanguage, kServer, host.Value());
    }
    const CCoord topLeft = TileCentre(r.x0, r.y0, r.level);
    const CCoord bottomRight = TileCentre(r.x1, r.y1, r.level);
    const int64_t nTotal = CountTiles(topLeft, bottomRight);
    CLastReport lastReport;
    const auto start = std::chrono::steady_clock::now();
    auto pMission =
        std::make_unique<CMapDownloadMission>(topLeft, bottomRight, Utf8ToWide(saveFolder), workers,
                                              kLanguage, kServer, &lastReport, options);
    lastReport.Wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pMission.reset();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("tiles %lld seconds %.3f tiles_per_s %.0f cpu_s %.3f peak_kb %ld\n",
                static_cast<long long>(nTotal), seconds, static_cast<double>(nTotal) / seconds,
                CpuSeconds(usage), usage.ru_maxrss);
    return 0;
}

int HandOut(long long count) {
    const long before = PeakMemoryKb();
    // The whole world at the finest level: far more tiles than any count asked for here.
    CMapDownloadMission mission({85, -180, -2}, {-85, 180, -2}, L"unused", 0, 1, 0);
    for (long long i = 0; i < count; ++i) {
        mission.OnTaskFinished(mission.GetNextTask());
    }
    std::printf("handed_out %lld peak_kb_before %ld peak_kb_after %ld\n", count, before,
                PeakMemoryKb());
    return 0;
}

int WriteTiles(const std::filesystem::path& folder, const CTileRect& r) {
    const int32_t z = ZoomOfLevel(r.level);
    for (int32_t x = r.x0; x <= r.x1; ++x) {
        const std::filesystem::path column = folder / std::to_string(z) / std::to_string(x);
        std::filesystem::create_directories(column);
        for (int32_t y = r.y0; y <= r.y1; ++y) {
            std::ofstream(column / (std::to_string(y) + ".png"), std::ios::binary)
                << CTileServer::TilePng(x, y, z);
        }
    }
    return 0;
}

CTileRect RectFrom(char** argv) {
    return {std::atoi(argv[0]), std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
            std::atoi(argv[4])};
}

int Usage() {
    std::fprintf(stderr,
                 "usage: mission_bench run <host:port> <x0> <y0> <x1> <y1> <level> <workers> "
                 "<save-folder> [<tile-host> [<ca-file>]]\n"
                 "       mission_bench handout <tiles>\n"
                 "       mission_bench write-tiles <folder> <x0> <y0> <x1> <y1> <level>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    KeepFreedMemoryForReuse();  // as the window and the command do
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc >= 10 && argc <= 12) {
        return RunMission(argv[2], RectFrom(argv + 3),
                          static_cast<uint32_t>(std::strtoul(argv[8], nullptr, 10)), argv[9],
                          argc > 10 ? argv[10] : "", argc > 11 ? argv[11] : "");
    }
    if (mode == "handout" && argc == 3) {
        return HandOut(std::atoll(argv[2]));
    }
    if (mode == "write-tiles" && argc == 8) {
        return WriteTiles(argv[2], RectFrom(argv + 3));
    }
    return Usage();
}
