// Test helpers of the engine tests: a temporary working directory, a capture of the log
// pieces every thread writes (through the debugger-output observer), and a recorder of the
// mission's progress reports.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/geometry/TileGeometry.h"
#include "engine/run/MissionProgress.h"
#include "engine/tiles/TileSource.h"
#include "tests/common/TestFiles.h"

namespace engine_test {

// Every wait of the engine tests is bounded by this, so a broken engine fails instead of
// hanging; a healthy one never comes near it.
constexpr int kWaitLimitMs = 60000;

using test_files::ReadFile;

// Each test runs in a fresh temporary folder, so the log/ folder and tiles vanish with it.
class CTempWorkDirTest : public test_files::CTempWorkingDirTest {
protected:
    // The contents of every log/*.log file, by file name.
    std::map<std::string, std::string> LogFiles() const;
};

// Collects the log pieces of every thread while alive.
class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    // Everything the given thread has written so far.
    std::wstring TextOf(uint32_t threadId) const;
    std::wstring AllText() const;

    // Waits until some thread has written text (bounded by kWaitLimitMs).
    bool WaitFor(const std::wstring& text) const;

private:
    mutable std::mutex m_mutex;  // guards the two fields below
    mutable std::condition_variable m_changed;
    std::map<uint32_t, std::wstring> m_byThread;
    std::wstring m_all;
};

// A report as the recorder keeps it: the tile's key "<level>_<x>_<y>", the count and the counts.
struct CReport {
    std::wstring text;
    int32_t count;
    CMissionCounts counts;
};

// Receives the reports of the mission it is given to; one at a time.
class CProgressRecorder : public IMissionProgress {
public:
    void OnTileReported(const CMissionReport& report) override;

    // Waits until at least n reports have arrived (bounded by kWaitLimitMs).
    bool WaitForReports(size_t n) const;
    std::vector<CReport> Reports() const;

private:
    mutable std::mutex m_mutex;  // guards m_reports
    mutable std::condition_variable m_changed;
    std::vector<CReport> m_reports;
};

// The example job: levels 5 to 7 over a city, 38 tiles.
const CCoord kCityTopLeft(40.1, 116.2, 5);
const CCoord kCityBottomRight(39.8, 116.6, 7);

// The tiles of the example job in the order they are handed out, written out by window.
std::vector<CTileIndex> CityJobTiles();

// True when text contains pattern somewhere, where "#" in the pattern stands for a run of one
// or more decimal digits and "$" for a run of eight or more upper-case hexadecimal digits.
bool ContainsPattern(const std::wstring& text, const std::wstring& pattern);

// True when the counts are exactly 1..n, each once, in any order.
bool CountsAreOneToN(const std::vector<CReport>& reports);

// Work that ignores every stop: it says it has begun, then waits until the test releases it.
// Shared (std::shared_ptr) with the worker doing it, which may outlive its thread object.
struct CHeldWork {
    void Do() {
        if (bBegun.exchange(true)) {
            return;  // only the first call is held
        }
        begun.set_value();
        released.wait();
        bDone = true;
    }

    std::atomic<bool> bBegun{false};
    std::promise<void> begun;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> bDone{false};
};

// Polls the condition every 10 ms until it holds; false after kWaitLimitMs. For conditions that
// nothing signals, such as another thread's state in the kernel.
bool WaitUntil(const std::function<bool()>& condition);

// Where a tile of a download into "maps" lands, relative to the working folder.
std::string ExpectedTileFile(const CTileIndex& t);

// A mission's tiles from a list, in its order.
class CVectorSource final : public ITileSource {
public:
    explicit CVectorSource(std::vector<CTileIndex> tiles) : m_tiles(std::move(tiles)) {}
    bool Next(CTileIndex& tile) override {
        if (m_nNext >= m_tiles.size()) {
            return false;
        }
        tile = m_tiles[m_nNext++];
        return true;
    }

private:
    std::vector<CTileIndex> m_tiles;
    size_t m_nNext = 0;
};

}  // namespace engine_test
