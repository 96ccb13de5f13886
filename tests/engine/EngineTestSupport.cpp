/*
 * Helpers for engine tests: reading the log folder of the working directory, capturing debug
 * output per thread, recording tile reports, matching text against digit patterns and waiting with
 * a time limit. The capture and the recorder guard their data with a mutex and wake waiters on
 * each addition, so a test thread can block until another thread's output arrives or kWaitLimitMs
 * passes.
 */
#include "EngineTestSupport.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/DebugOutput.h"
#include "platform/ThreadId.h"

namespace engine_test {

namespace fs = std::filesystem;

std::map<std::string, std::string> CTempWorkDirTest::LogFiles() const {
    std::map<std::string, std::string> files;
    std::error_code ec;
    // The error_code overload turns a missing log folder into an empty map instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(m_dir / "log", ec)) {
        files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
}

CLogCapture::CLogCapture() {
    // The observer may run on any thread; each piece goes both under the calling thread's id and
    // into the whole text.
    SetDebugOutputObserver([this](const std::wstring& text) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_byThread[GetCurrentThreadId()] += text;
        m_all += text;
        m_changed.notify_all();
    });
}

CLogCapture::~CLogCapture() {
    // Clearing the observer keeps later output from reaching a callback that holds this destroyed
    // object.
    SetDebugOutputObserver({});
}

std::wstring CLogCapture::TextOf(uint32_t threadId) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_byThread.find(threadId);
    return it == m_byThread.end() ? std::wstring() : it->second;
}

std::wstring CLogCapture::AllText() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_all;
}

bool CLogCapture::WaitFor(const std::wstring& text) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // False means the text had not appeared within the limit.
    return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs),
                              [&] { return m_all.find(text) != std::wstring::npos; });
}

void CProgressRecorder::OnTileReported(const CMissionReport& report) {
    const CTileIndex& tile = report.tile;
    // A tile is recorded as level_x_y: level 5, x 3370, y 1549 becomes 5_3370_1549.
    std::wstring text = std::to_wstring(tile.m_nLevel) + L'_' + std::to_wstring(tile.m_nX) + L'_' +
                        std::to_wstring(tile.m_nY);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_reports.push_back({std::move(text), report.nCount, report.counts});
    m_changed.notify_all();
}

bool CProgressRecorder::WaitForReports(size_t n) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs),
                              [&] { return m_reports.size() >= n; });
}

std::vector<CReport> CProgressRecorder::Reports() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_reports;
}

namespace {

bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F');
}

bool IsDecimalDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Digit runs are taken greedily: the patterns here never need to give digits back.
bool MatchesAt(const std::wstring& text, size_t at, const std::wstring& pattern) {
    // For example "id $" matches "id 00A1B2C3" but not "id 00a1b2c3", since lowercase is no hex
    // digit here.
    for (const wchar_t p : pattern) {
        if (p == L'#' || p == L'$') {
            const size_t start = at;
            while (at < text.size() &&
                   (p == L'#' ? IsDecimalDigit(text[at]) : IsHexDigit(text[at]))) {
                ++at;
            }
            // '#' needs at least one decimal digit and '$' at least eight uppercase hex digits;
            // any other character must match itself.
            if (at - start < (p == L'#' ? 1u : 8u)) {
                return false;
            }
        } else if (at >= text.size() || text[at++] != p) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ContainsPattern(const std::wstring& text, const std::wstring& pattern) {
    // The start runs up to text.size() inclusive, so an empty pattern still matches empty text.
    for (size_t at = 0; at <= text.size(); ++at) {
        if (MatchesAt(text, at, pattern)) {
            return true;
        }
    }
    return false;
}

// Windows of 5 by 5 tiles at level 5, 3 by 3 at level 6 and 2 by 2 at level 7 give 38 tiles, level
// by level, x outer and y inner.
std::vector<CTileIndex> CityJobTiles() {
    struct Window {
        int32_t level, x0, x1, y0, y1;
    };
    const Window windows[] = {
        {5, 3370, 3374, 1549, 1553}, {6, 1685, 1687, 774, 776}, {7, 842, 843, 387, 388}};
    std::vector<CTileIndex> tiles;
    for (const Window& w : windows) {
        for (int32_t x = w.x0; x <= w.x1; ++x) {
            for (int32_t y = w.y0; y <= w.y1; ++y) {
                tiles.push_back({x, y, w.level});
            }
        }
    }
    return tiles;
}

bool CountsAreOneToN(const std::vector<CReport>& reports) {
    std::vector<int32_t> counts;
    for (const CReport& report : reports) {
        counts.push_back(report.count);
    }
    // After sorting, the counts must be exactly 1 to n, each once, in any report order; a gap or a
    // repeat fails, and no reports passes.
    std::sort(counts.begin(), counts.end());
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] != static_cast<int32_t>(i + 1)) {
            return false;
        }
    }
    return true;
}

bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    // Polls every 10 ms; a condition that holds at the start succeeds at once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string ExpectedTileFile(const CTileIndex& t) {
    // A relative "maps" folder, so the path resolves against the current working directory.
    return test_files::ExpectedTileFile("maps", t.m_nLevel, t.m_nX, t.m_nY).string();
}

}  // namespace engine_test
