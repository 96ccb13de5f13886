#include "app/fetch/FetchCommand.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/common/MissionFromRequest.h"
#include "app/common/RemainingTimeEstimator.h"
#include "app/common/RunEnd.h"
#include "app/common/SaveFolderLock.h"
#include "app/common/TileHostFile.h"
#include "app/fetch/FetchProgressPrinter.h"
#include "app/fetch/FetchSummary.h"
#include "engine/MapDownloadMission.h"
#include "engine/MissionCounts.h"
#include "engine/MissionProgress.h"
#include "engine/TileListChain.h"
#include "engine/TileShard.h"
#include "engine/TileUrlTemplate.h"
#include "export/MbtilesPacker.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Terminal.h"
#include "platform/Utf8.h"

namespace {

// How often the main thread looks at the counts and the Ctrl-C presses.
constexpr uint64_t kPollMs = 100;

// The command's receiver of the mission's reports: wakes the main thread once the last one is
// in, and times the estimate of the time left. Workers report; the main thread waits and reads.
class CFetchReports final : public IMissionProgress {
public:
    explicit CFetchReports(int64_t nTotal)
        : m_nTotal(nTotal), m_bAllReported(IsRunComplete(0, nTotal)) {
        m_estimator.Start(nTotal);
    }

    void OnTileReported(const CMissionReport& report) override {
        // Most reports change nothing here and cost the worker no lock.
        const bool bLast = IsRunComplete(report.nCount, m_nTotal);
        if (!bLast && !CRemainingTimeEstimator::MayChange(report.nCount)) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_estimator.OnReport(report.nCount, GetTickCount64());
        if (bLast) {
            m_bAllReported = true;
            m_allReported.notify_all();
        }
    }

    // True once every tile has been reported; otherwise waits up to ms.
    bool WaitForAll(uint64_t ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_allReported.wait_for(lock, std::chrono::milliseconds(ms),
                                      [this] { return m_bAllReported; });
    }

    std::optional<uint64_t> RemainingSeconds() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_estimator.Seconds();
    }

private:
    const int64_t m_nTotal;
    // State below is protected by m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_allReported;
    bool m_bAllReported;
    CRemainingTimeEstimator m_estimator;
};

void PrintError(const std::wstring& strMessage) {
    std::fprintf(stderr, "%s\n", WideToUtf8(strMessage).c_str());
}

CLevelCounts CountLevels(const CMissionArgs& args) {
    CLevelCounts levels;
    for (int32_t nLevel = args.topLeft.m_nLevel; nLevel <= args.bottomRight.m_nLevel; ++nLevel) {
        levels[nLevel] = TileWindowAt(args.topLeft, args.bottomRight, nLevel).TileCount();
    }
    return levels;
}

// The corners of a request that its check refused only for its number of tiles.
CMissionArgs CornersOf(const CDownloadRequest& request) {
    CMissionArgs args;
    args.topLeft = CCoord(request.m_dLtLat, request.m_dLtLon, request.m_nMinLevel);
    args.bottomRight = CCoord(request.m_dRbLat, request.m_dRbLon, request.m_nMaxLevel);
    return args;
}

void PrintDryRun(const CFetchOptions& options, const CLevelCounts& levels, bool bWithZoom,
                 std::FILE* pResults) {
    std::fputs(
        (options.bJson ? DryRunJson(levels, bWithZoom) : DryRunText(levels, bWithZoom)).c_str(),
        pResults);
    std::fflush(pResults);
}

CLevelCounts CountLevels(ITileSource& list) {
    CLevelCounts levels;
    CTileIndex tile;
    while (list.Next(tile)) {
        ++levels[tile.m_nLevel];
    }
    return levels;
}

// The tile hosts, user agent and CA file come from the settings file; the command line's user
// agent goes ahead of the file's.
CMissionOptions MissionOptionsOf(const CFetchOptions& options, const CTileHostSettings& hosts) {
    CMissionOptions missionOptions;
    missionOptions.bSkipSaved = options.bSkipSaved;
    if (options.bSharded) {
        missionOptions.strFailedListName = L"failed-tiles." +
                                           std::to_wstring(options.shard.nIndex) + L"-of-" +
                                           std::to_wstring(options.shard.nCount) + L".tsv";
    }
    missionOptions.retry = options.retry;
    missionOptions.dMaxRequestsPerSecond = options.dRate;
    missionOptions.hosts = hosts.hosts;
    missionOptions.http = hosts.http;
    if (!options.strUserAgent.empty()) {
        missionOptions.http.strUserAgent = options.strUserAgent;
    }
    missionOptions.http.strConnectTo = options.strConnectTo;
    return missionOptions;
}

// The signal that stopped a run: the first one counted, Ctrl-C when the caller does not say.
class CStopSignals {
public:
    CStopSignals(const std::atomic<int>& nCount, const std::atomic<int>* pFirst)
        : m_nCount(nCount), m_pFirst(pFirst) {}

    int Count() const { return m_nCount.load(); }

    int ExitCode() const {
        const int nSignal = m_pFirst ? m_pFirst->load() : 0;
        return nSignal > 0 ? kExitSignalBase + nSignal : kExitInterrupted;
    }

    std::string FirstStopText() const {
        const int nSignal = m_pFirst ? m_pFirst->load() : 0;
        if (nSignal == SIGTERM || nSignal == SIGHUP) {
            return std::string("Stopped by ") + (nSignal == SIGTERM ? "SIGTERM" : "SIGHUP") +
                   ": letting the tiles in flight finish; a second signal aborts them.";
        }
        return "Interrupted: letting the tiles in flight finish; press Ctrl-C again to abort "
               "them.";
    }

private:
    const std::atomic<int>& m_nCount;
    const std::atomic<int>* m_pFirst;
};

bool IsStopCode(int nExitCode) {
    return nExitCode > kExitSignalBase;
}

class CFetchRun {
public:
    CFetchRun(const CFetchOptions& options, const CTileHostSettings& hosts,
              const CStopSignals& signals, std::FILE* pResults)
        : m_options(options), m_hosts(hosts), m_signals(signals), m_pResults(pResults) {}

    // The download and the end of the run: summary, viewer page. Gives the exit code so far.
    int Run(const CMissionArgs& args, std::unique_ptr<ITileSource> pTiles, int64_t nTotal,
            bool bFromList);

    // With --json, the summary of the run with the process's final exit code, which the work
    // after the download (the MBTiles file) may still change.
    void PrintJson(int nExitCode);

    // The save folder exists after the run: without it no tile was saved.
    bool FolderFound() const { return m_bFolderFound; }

private:
    void WatchUntilDone(CMapDownloadMission& mission, CFetchReports& reports);
    int Finish(CMapDownloadMission& mission, const CMissionArgs& args, bool bFromList);

    const CFetchOptions& m_options;
    const CTileHostSettings& m_hosts;
    const CStopSignals& m_signals;
    std::FILE* m_pResults;
    uint64_t m_nStartMs = GetTickCount64();
    bool m_bStopping = false;
    bool m_bAborting = false;
    bool m_bFolderFound = false;
    std::unique_ptr<CFetchProgressPrinter> m_pPrinter;
    CFetchSummary m_summary;
};

int CFetchRun::Run(const CMissionArgs& args, std::unique_ptr<ITileSource> pTiles, int64_t nTotal,
                   bool bFromList) {
    m_pPrinter = std::make_unique<CFetchProgressPrinter>(stderr, IsSmartTerminal(stderr),
                                                         TerminalColumns(stderr), m_nStartMs);
    CFetchReports reports(nTotal);  // outlives the mission
    const std::unique_ptr<CMapDownloadMission> pMission =
        MakeMission(args, CTileListSource{std::move(pTiles), nTotal},
                    MissionOptionsOf(m_options, m_hosts), &reports);
    WatchUntilDone(*pMission, reports);
    return Finish(*pMission, args, bFromList);
}

void CFetchRun::WatchUntilDone(CMapDownloadMission& mission, CFetchReports& reports) {
    for (;;) {
        if (reports.WaitForAll(kPollMs)) {
            return;
        }
        const int nInterrupts = m_signals.Count();
        if (nInterrupts >= 1 && !m_bStopping) {
            m_bStopping = true;
            mission.StopHandingOut();
            m_pPrinter->PrintMessage(m_signals.FirstStopText());
        }
        if (nInterrupts >= 2 && !m_bAborting) {
            m_bAborting = true;
            m_pPrinter->PrintMessage("Aborting the tiles in flight.");
            return;
        }
        const CMissionCounts counts = mission.GetCounts();
        // Stopped (by Ctrl-C or a full disk): the run is complete once the tiles handed out are
        // back.
        if ((m_bStopping || mission.IsDiskFull()) &&
            IsRunComplete(counts.Done(), mission.HandedOutCount())) {
            return;
        }
        m_pPrinter->Update(counts, reports.RemainingSeconds(), GetTickCount64());
    }
}

int CFetchRun::Finish(CMapDownloadMission& mission, const CMissionArgs& args, bool bFromList) {
    // Tiles still in flight now are aborted: their transfers fail at once and they are listed.
    mission.StopWorkers(m_bAborting ? 0 : CWin32Thread::kDefaultStopTimeoutMs);
    m_pPrinter->Finish();
    const double dSeconds = static_cast<double>(GetTickCount64() - m_nStartMs) / 1000.0;
    const CRunEnd end = EndRun(mission, args, bFromList);
    m_bFolderFound = end.bFolderFound;
    CFetchSummary summary;
    summary.counts = end.summary.counts;
    summary.dSeconds = dSeconds;
    summary.bInterrupted = m_bStopping;
    summary.strFailedList = WideToUtf8(end.summary.strListPath);
    summary.strRunWords = WideToUtf8(end.strWords);
    if ((m_options.bZooms || !m_options.strUrlTemplate.empty()) && !bFromList) {
        summary.strLevels = LevelsAndZoomsText(args.topLeft.m_nLevel, args.bottomRight.m_nLevel);
    }
    summary.nExitCode = summary.bInterrupted         ? m_signals.ExitCode()
                        : summary.counts.nFailed > 0 ? kExitSomeFailed
                                                     : kExitAllSaved;
    std::fputs(SummaryText(summary).c_str(), stderr);
    if (!end.strPageProblem.empty()) {
        PrintError(end.strPageProblem);
    } else if (!end.strPageHint.empty()) {
        PrintError(end.strPageHint);
    }
    m_summary = summary;
    return summary.nExitCode;
}

void CFetchRun::PrintJson(int nExitCode) {
    if (!m_options.bJson) {
        return;
    }
    m_summary.nExitCode = nExitCode;
    std::fputs(SummaryJson(m_summary).c_str(), m_pResults);
    std::fflush(m_pResults);
}

// The command line's template takes the place of the request's server, so that the run, its
// failed-tile list and its viewer page are those of any other server. Empty, or the refusal.
std::wstring UseUrlTemplate(const CFetchOptions& options, const CMissionArgs& args,
                            CTileHostSettings& hosts) {
    std::wstring reason;
    std::vector<std::wstring> subdomains;
    if (!options.strSubdomains.empty()) {
        const std::optional<std::vector<std::wstring>> list =
            CTileUrlTemplate::ParseSubdomains(options.strSubdomains, reason);
        if (!list) {
            return L"--subdomains \"" + options.strSubdomains + L"\" refused: " + reason;
        }
        subdomains = *list;
    }
    const std::optional<CTileUrlTemplate> urlTemplate =
        CTileUrlTemplate::Parse(options.strUrlTemplate, subdomains, reason);
    if (!urlTemplate) {
        return L"--url-template \"" + options.strUrlTemplate + L"\" refused: " + reason;
    }
    hosts.hosts.SetUrlTemplate(args.nLanguage, args.nServer, *urlTemplate);
    return {};
}

// "The tiles mix image formats (8 jpg, 30 png); the file's format says png, which most of them
// are; ..."
std::wstring MixedFormatsText(const CPackResult& result) {
    std::wstring counts;
    for (const auto& [format, nTiles] : result.formats) {
        counts +=
            (counts.empty() ? L"" : L", ") + std::to_wstring(nTiles) + L" " + Utf8ToWide(format);
    }
    return L"The tiles mix image formats (" + counts + L"); the file's format says " +
           Utf8ToWide(result.strFormat) +
           L", which most of them are; a reader may not show the "
           L"others";
}

// Packs the folders into the file with a count on a smart terminal; says what it did or why not.
// A stop signal ends the pack between two tiles and leaves the target as it was.
bool PackFolders(const std::vector<std::wstring>& folders, const std::wstring& strFile,
                 bool bAppend, const CStopSignals& signals) {
    constexpr int64_t kCountEvery = 1000;
    const bool bSmart = IsSmartTerminal(stderr);
    CPackJob job;
    job.folders = folders;
    job.strTarget = strFile;
    job.bAppend = bAppend;
    job.progress = [bSmart](int64_t nPacked) {
        if (bSmart && nPacked % kCountEvery == 0) {
            std::fprintf(stderr, "\rPacking: %lld tiles", static_cast<long long>(nPacked));
        }
    };
    job.stopRequested = [&signals] { return signals.Count() > 0; };
    const CPackResult result = PackMbtiles(job);
    if (bSmart && result.nTiles >= kCountEvery) {
        std::fputs("\n", stderr);
    }
    if (!result.strError.empty()) {
        PrintError(result.strError);
        return false;
    }
    std::wstring text = (bAppend ? L"Added " : L"Packed ") + std::to_wstring(result.nTiles) +
                        (bAppend ? L" tiles to " : L" tiles into ") + strFile;
    if (result.nEmptySkipped > 0) {
        text += L" (" + std::to_wstring(result.nEmptySkipped) + L" empty files left out)";
    }
    PrintError(text);
    if (result.formats.size() > 1) {
        PrintError(MixedFormatsText(result));
    }
    if (result.nConflicts > 0) {
        PrintError(std::to_wstring(result.nConflicts) +
                   L" tiles had different bytes in two sources; the newer file was kept");
    }
    if (result.nNotImages > 0) {
        PrintError(std::to_wstring(result.nNotImages) +
                   L" files left out as they are not images (PNG, JPEG, WebP, GIF) or are links:");
        for (const std::wstring& strPath : result.notImages) {
            PrintError(L"  " + strPath);
        }
        if (result.nNotImages > static_cast<int64_t>(result.notImages.size())) {
            PrintError(
                L"  and " +
                std::to_wstring(result.nNotImages - static_cast<int64_t>(result.notImages.size())) +
                L" more");
        }
    }
    return true;
}

int RunPackCommand(const CFetchOptions& options, const CStopSignals& signals) {
    if (PackFolders(options.packFolders, options.strMbtiles, options.bAppend, signals)) {
        return kExitAllSaved;
    }
    return signals.Count() > 0 ? signals.ExitCode() : kExitBadInput;
}

// The MBTiles file of a download when one was asked for; it changes nothing the run saved.
int PackAfterRun(const CFetchOptions& options, const std::wstring& strSaveFolder, bool bFolderFound,
                 int nExitCode, const CStopSignals& signals) {
    // Where no folder is, no tile was saved, and the summary already says they failed.
    if (options.strMbtiles.empty() || !bFolderFound) {
        return nExitCode;
    }
    if (IsStopCode(nExitCode)) {
        PrintError(L"Interrupted: " + options.strMbtiles + L" was not written");
        return nExitCode;
    }
    if (PackFolders({strSaveFolder}, options.strMbtiles, false, signals)) {
        return nExitCode;
    }
    return signals.Count() > 0 ? signals.ExitCode() : kExitNotPacked;
}

// The run's tiles when they are not the whole rectangle: the lists, the shard's slice. Gives
// the exit code of a refusal, or 0 with *pTiles (null for the whole rectangle) and *pTotal set.
int RunTiles(const CFetchOptions& options, const CMissionArgs& args, const CStopSignals& signals,
             std::unique_ptr<ITileSource>* pTiles, int64_t* pTotal) {
    std::unique_ptr<ITileSource> pTileSource;
    int64_t nTotal = CountTiles(args.topLeft, args.bottomRight);
    if (!options.tilesFrom.empty()) {
        auto pChain = std::make_unique<CTileListChain>(options.tilesFrom,
                                                       [&signals] { return signals.Count() > 0; });
        if (pChain->WasCancelled()) {
            PrintError(L"Interrupted: " + pChain->Error());
            return signals.ExitCode();
        }
        if (!pChain->Error().empty()) {
            PrintError(pChain->Error());
            return kExitBadInput;
        }
        nTotal = pChain->TileCount();
        if (nTotal > kMaxDownloadTiles) {
            PrintError(L"Too many tiles!");
            return kExitBadInput;
        }
        pTileSource = std::move(pChain);
    }
    if (options.bSharded) {
        const CTileSlice slice = ShardSlice(nTotal, options.shard);
        pTileSource =
            pTileSource
                ? std::unique_ptr<ITileSource>(
                      std::make_unique<CSkippingSliceSource>(std::move(pTileSource), slice))
                : std::make_unique<CRectangleSliceSource>(args.topLeft, args.bottomRight, slice);
        nTotal = slice.nTiles;
    }
    *pTiles = std::move(pTileSource);
    *pTotal = nTotal;
    return kExitAllSaved;
}

CLevelCounts DryRunLevels(const CFetchOptions& options, const CMissionArgs& args,
                          ITileSource* pTiles) {
    if (!options.tilesFrom.empty()) {
        return CountLevels(*pTiles);
    }
    if (options.bSharded) {
        const CTileSlice slice =
            ShardSlice(CountTiles(args.topLeft, args.bottomRight), options.shard);
        return SliceLevelCounts(args.topLeft, args.bottomRight, slice);
    }
    return CountLevels(args);
}

}  // namespace

int RunFetchCommand(const CFetchOptions& options, const std::atomic<int>& nInterrupts,
                    std::FILE* pResults, const std::atomic<int>* pFirstSignal) {
    const CStopSignals signals(nInterrupts, pFirstSignal);
    if (options.bPack) {
        return RunPackCommand(options, signals);
    }
    const std::string strAgentRefusal = UserAgentRefusal(options.strUserAgent);
    if (!strAgentRefusal.empty()) {
        PrintError(L"--user-agent: " + Utf8ToWide(strAgentRefusal));
        return kExitBadInput;
    }
    // The tile hosts of the deployment, as the window reads them at its start. The window shows
    // a refused entry and goes on; a script is told to mend its file before anything is fetched.
    const CTileHostSettings hosts =
        options.strSettings.empty() ? ReadTileHostFile() : ReadTileHostFile(options.strSettings);
    for (const std::wstring& strRefused : hosts.messages) {
        PrintError(strRefused);
    }
    if (!hosts.messages.empty()) {
        return kExitBadInput;
    }
    CDownloadRequest request = options.request;
    if (options.bDryRun && request.m_strSaveFolder.empty()) {
        request.m_strSaveFolder = L".";  // a count needs no folder: nothing is written
    }
    const CRequestCheckResult check = CheckDownloadRequest(request);
    if (!check.args) {
        PrintError(check.strMessage);
        if (options.bDryRun && check.strMessage == kTooManyTiles) {
            PrintDryRun(options, CountLevels(CornersOf(request)),
                        options.bZooms || !options.strUrlTemplate.empty(), pResults);
        }
        return kExitBadInput;
    }
    CTileHostSettings hostsOfRun = hosts;
    if (!options.strUrlTemplate.empty()) {
        const std::wstring problem = UseUrlTemplate(options, *check.args, hostsOfRun);
        if (!problem.empty()) {
            PrintError(problem);
            return kExitBadInput;
        }
    }
    const bool bWithZoom = options.bZooms || !options.strUrlTemplate.empty();
    std::unique_ptr<ITileSource> pTiles;
    int64_t nTotal = 0;
    const int nTilesCode = RunTiles(options, *check.args, signals, &pTiles, &nTotal);
    if (nTilesCode != kExitAllSaved) {
        return nTilesCode;
    }
    if (options.bDryRun) {
        PrintDryRun(options, DryRunLevels(options, *check.args, pTiles.get()), bWithZoom, pResults);
        return kExitAllSaved;
    }
    if (!options.strMbtiles.empty()) {
        const std::wstring problem = CheckMbtilesTarget(options.strMbtiles);
        if (!problem.empty()) {
            PrintError(problem);
            return kExitBadInput;
        }
    }
    // A folder that cannot take the tiles is found before the first request, not after the last.
    const std::string strFolderProblem = FolderWriteProblem(check.args->strSavePath);
    if (!strFolderProblem.empty()) {
        PrintError(L"Cannot write into the save folder " + check.args->strSavePath + L": " +
                   Utf8ToWide(strFolderProblem));
        return kExitBadInput;
    }
    std::unique_ptr<CFolderLock> pFolderLock;
    const std::wstring refusal =
        HoldSaveFolder(check.args->strSavePath, options.bSharded, &pFolderLock);
    if (!refusal.empty()) {
        PrintError(refusal);
        return kExitBadInput;
    }
    CFetchRun run(options, hostsOfRun, signals, pResults);
    const int nRunCode =
        run.Run(*check.args, std::move(pTiles), nTotal, !options.tilesFrom.empty());
    const int nExitCode =
        PackAfterRun(options, check.args->strSavePath, run.FolderFound(), nRunCode, signals);
    run.PrintJson(nExitCode);
    return nExitCode;
}
