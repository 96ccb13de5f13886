// Reading and walking a polygon of many corners, for area_corners.sh: a ring of N corners round a
// point, its radius changing from corner to corner so that the outline is as ragged as a
// country's border, written as GeoJSON and read back as --area reads it.
//
//   area_bench <corners> [<min-zoom> <max-zoom>]
//       prints one Markdown row: corners, file size, seconds to read the file's text into a
//       shape, to count the tiles of every zoom (as the size check does) and to walk them (as
//       the run hands them out), and the tiles; zooms 0 to 12 unless given.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/area/AreaFile.h"
#include "engine/area/AreaTileSource.h"
#include "engine/geometry/TileNumbering.h"

namespace {

constexpr double kCentreLon = 10.0;
constexpr double kCentreLat = 45.0;
constexpr double kRadius = 5.0;

std::string RaggedRing(long nCorners) {
    std::string text = R"({"type":"Polygon","coordinates":[[)";
    char corner[64];
    for (long i = 0; i < nCorners; ++i) {
        const double dAngle = 2 * M_PI * static_cast<double>(i) / static_cast<double>(nCorners);
        // A fixed pseudo-random radius: the same ring on every run.
        const double dRadius =
            kRadius *
            (0.8 + 0.2 * std::fabs(std::sin(i * 12.9898) * 0.5 + std::sin(i * 78.233) * 0.5));
        std::snprintf(corner, sizeof corner, "%s[%.7f,%.7f]", i == 0 ? "" : ",",
                      kCentreLon + dRadius * std::cos(dAngle),
                      kCentreLat + dRadius * std::sin(dAngle) * 0.7);
        text += corner;
    }
    text += "]]}";
    return text;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: area_bench <corners> [<min-zoom> <max-zoom>]\n");
        return 2;
    }
    const long nCorners = std::atol(argv[1]);
    const int nMinZoom = argc == 4 ? std::atoi(argv[2]) : 0;
    const int nMaxZoom = argc == 4 ? std::atoi(argv[3]) : 12;
    const int32_t nMinLevel = ZoomOfLevel(nMaxZoom);
    const int32_t nMaxLevel = ZoomOfLevel(nMinZoom);
    const std::string text = RaggedRing(nCorners);

    auto start = std::chrono::steady_clock::now();
    const CResult<CAreaShape> shape = AreaOfText(text, "bench.geojson", 0);
    const double dRead = SecondsSince(start);
    if (!shape) {
        std::fprintf(stderr, "%s\n", shape.Reason().c_str());
        return 1;
    }
    start = std::chrono::steady_clock::now();
    int64_t nCounted = 0;
    for (const auto& [nLevel, nTiles] : AreaLevelCounts(*shape, nMinLevel, nMaxLevel)) {
        nCounted += nTiles;
    }
    const double dCount = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    CAreaTileSource source(std::make_shared<const CAreaShape>(*shape), nMinLevel, nMaxLevel);
    int64_t nWalked = 0;
    CTileIndex tile;
    while (source.Next(tile)) {
        ++nWalked;
    }
    const double dWalk = SecondsSince(start);
    if (nWalked != nCounted) {
        std::fprintf(stderr, "walked %lld tiles, counted %lld\n", static_cast<long long>(nWalked),
                     static_cast<long long>(nCounted));
        return 1;
    }
    std::printf("| %ld | %.1f MB | %.2f | %.2f | %.2f | %lld |\n", nCorners,
                static_cast<double>(text.size()) / 1e6, dRead, dCount, dWalk,
                static_cast<long long>(nCounted));
    return 0;
}
