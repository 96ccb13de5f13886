// The one owner of orvelle-fetch's progress output. On a terminal it overprints one live line
// (done/total, tiles/s, failed, skipped, time remaining), elided to the width and redrawn at
// most a few times a second; elsewhere it prints a plain line every few seconds. The time
// remaining is the window's estimate, handed in. The command's main thread calls it; the
// workers never do, so the display costs them nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "engine/run/MissionCounts.h"

class CDownloadProgressPrinter {
public:
    static constexpr uint64_t kLiveIntervalMs = 250;
    static constexpr uint64_t kPlainIntervalMs = 5000;

    // nColumns is the terminal's width; ignored for plain lines.
    CDownloadProgressPrinter(std::FILE* pOut, bool bLiveLine, int nColumns, uint64_t nStartMs);

    // Takes the current counts and the estimate of the seconds left (none yet: not known);
    // prints when the interval since the last print has passed.
    void Update(const CMissionCounts& counts, std::optional<uint64_t> remainingSeconds,
                uint64_t nNowMs);

    // A message that stays: on a terminal it goes above the live line, which is redrawn.
    void PrintMessage(const std::string& strMessage);

    // Ends the live line, so that what follows starts on a line of its own.
    void Finish();

    // "1234/10000 tiles  812 tiles/s  failed 3  skipped 0  remaining 0:00:11"; the time left is
    // "--:--:--" while not known, and 0:00:00 once every tile is done.
    static std::string FormatLine(const CMissionCounts& counts, double dTilesPerSecond,
                                  std::optional<uint64_t> remainingSeconds);

private:
    double RecentRate(int64_t nDone, uint64_t nNowMs);
    void Print(const std::string& strLine);

    std::FILE* m_pOut;
    bool m_bLiveLine;
    int m_nColumns;
    uint64_t m_nLastPrintMs = 0;
    bool m_bPrinted = false;
    std::string m_strLastLine;
    std::deque<std::pair<uint64_t, int64_t>> m_samples;  // (ms, done) of the last seconds
};
