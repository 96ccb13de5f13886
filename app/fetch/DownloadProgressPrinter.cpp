/*
 * Throttles and draws the command's progress. Update drops each call until the interval for the
 * mode has passed since the last print, then samples the done count for the recent rate and hands
 * the formatted line to Print. Print either overprints one line, cut to the width, or appends a
 * plain line. PrintMessage and Finish use the last line drawn and whether one is on screen to keep
 * messages above the live line and to end it cleanly.
 */
#include "app/fetch/DownloadProgressPrinter.h"

#include "app/common/RemainingTimeEstimator.h"

namespace {

// The rate is taken over this much of the recent past, so a stall shows within seconds.
constexpr uint64_t kRateWindowMs = 5000;

}  // namespace

CDownloadProgressPrinter::CDownloadProgressPrinter(std::FILE* pOut, bool bLiveLine, int nColumns,
                                                   uint64_t nStartMs)
    : m_pOut(pOut), m_bLiveLine(bLiveLine), m_nColumns(nColumns), m_nLastPrintMs(nStartMs) {
    // Seeding the samples with (start, 0) gives the first rate a base, so the first printed rate
    // counts from the run's start; the first print itself waits one interval after the start.
    m_samples.emplace_back(nStartMs, 0);
}

std::string CDownloadProgressPrinter::FormatLine(const CMissionCounts& counts,
                                                 double dTilesPerSecond,
                                                 std::optional<uint64_t> remainingSeconds) {
    std::string remaining = "--:--:--";
    // Once every tile is done the time left shows zero, whatever the estimate says.
    if (IsRunComplete(counts.Done(), counts.nTotal)) {
        remaining = FormatDuration(0);
    } else if (remainingSeconds) {
        remaining = FormatDuration(*remainingSeconds);
    }
    // snprintf cuts anything longer than the buffer instead of overrunning it.
    char text[256];
    std::snprintf(text, sizeof text,
                  "%lld/%lld tiles  %.0f tiles/s  failed %lld  skipped %lld  remaining %s",
                  static_cast<long long>(counts.Done()), static_cast<long long>(counts.nTotal),
                  dTilesPerSecond, static_cast<long long>(counts.nFailed),
                  static_cast<long long>(counts.nSkipped), remaining.c_str());
    return text;
}

double CDownloadProgressPrinter::RecentRate(int64_t nDone, uint64_t nNowMs) {
    m_samples.emplace_back(nNowMs, nDone);
    // The oldest sample goes while the next one is already a whole window old, so the front stays
    // the newest sample at or before the window's start. At least two samples stay, so the front
    // is never the one just added. Example: samples at 0, 3000 and 6000 ms; at 6000 the next is
    // only 3000 ms old and all stay; at 9000 it is 6000 ms old, 0 goes, and the rate spans 3000 to
    // 9000 ms.
    while (m_samples.size() > 2 && nNowMs - m_samples[1].first >= kRateWindowMs) {
        m_samples.pop_front();
    }
    const auto& [nThenMs, nThenDone] = m_samples.front();
    // A second call at the same millisecond would divide by zero.
    if (nNowMs <= nThenMs) {
        return 0.0;
    }
    // Example: 4000 tiles more than the front sample over 5000 ms gives 800 tiles/s.
    return static_cast<double>(nDone - nThenDone) * 1000.0 / static_cast<double>(nNowMs - nThenMs);
}

void CDownloadProgressPrinter::Update(const CMissionCounts& counts,
                                      std::optional<uint64_t> remainingSeconds, uint64_t nNowMs) {
    const uint64_t nInterval = m_bLiveLine ? kLiveIntervalMs : kPlainIntervalMs;
    if (nNowMs - m_nLastPrintMs < nInterval) {
        return;
    }
    m_nLastPrintMs = nNowMs;
    Print(FormatLine(counts, RecentRate(counts.Done(), nNowMs), remainingSeconds));
}

void CDownloadProgressPrinter::Print(const std::string& strLine) {
    if (!m_bLiveLine) {
        std::fprintf(m_pOut, "%s\n", strLine.c_str());
        std::fflush(m_pOut);
        return;
    }
    // One column stays free: writing the last one makes some terminals wrap at once.
    const size_t nWidth = m_nColumns > 1 ? static_cast<size_t>(m_nColumns - 1) : 1;
    m_strLastLine = strLine.size() > nWidth ? strLine.substr(0, nWidth) : strLine;
    // The carriage return goes back to the line's start, and erasing to the end removes the tail
    // of a longer line drawn before.
    std::fprintf(m_pOut, "\r%s\x1b[K", m_strLastLine.c_str());
    std::fflush(m_pOut);
    m_bPrinted = true;
}

void CDownloadProgressPrinter::PrintMessage(const std::string& strMessage) {
    if (m_bLiveLine && m_bPrinted) {
        // The live line is cleared, the message ends with its own newline, and the last line is
        // drawn again without one, so the next Print overprints it.
        std::fprintf(m_pOut, "\r\x1b[K%s\n%s", strMessage.c_str(), m_strLastLine.c_str());
    } else {
        std::fprintf(m_pOut, "%s\n", strMessage.c_str());
    }
    std::fflush(m_pOut);
}

void CDownloadProgressPrinter::Finish() {
    // Only a live line on screen needs ending; clearing the flag makes a second Finish, or a later
    // PrintMessage, add no blank line.
    if (m_bLiveLine && m_bPrinted) {
        std::fprintf(m_pOut, "\n");
        std::fflush(m_pOut);
        m_bPrinted = false;
    }
}
