#include "app/fetch/FetchCommand.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/common/RunSummary.h"
#include "app/common/TileHostFile.h"
#include "app/fetch/FetchProgressPrinter.h"
#include "app/fetch/FetchSummary.h"
#include "engine/MapDownloadMission.h"
#include "engine/TileListFile.h"
#include "export/MbtilesPacker.h"
#include "export/ViewerPage.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Terminal.h"
#include "platform/Utf8.h"

namespace {

// How often the main thread looks at the counts and the Ctrl-C presses.
constexpr uint64_t kPollMs = 100;

// The mission reports each tile through a plain function; the run it belongs to waits here.
// Only the last report wakes it, so a report costs a worker one atomic read.
std::atomic<int64_t> g_nReportTarget{0};
// State below is protected by g_reportMutex.
std::mutex g_reportMutex;
std::condition_variable g_reportArrived;
bool g_bAllReported = false;

void OnTileReported(std::wstring, int32_t nCount) {
    if (nCount < g_nReportTarget.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_reportMutex);
    g_bAllReported = true;
    g_reportArrived.notify_all();
}

void ResetReports(int64_t nTarget) {
    std::lock_guard<std::mutex> lock(g_reportMutex);
    g_nReportTarget = nTarget;
    g_bAllReported = nTarget == 0;
}

// True once every tile has been reported; otherwise waits up to ms.
bool WaitForAllReported(uint64_t ms) {
    std::unique_lock<std::mutex> lock(g_reportMutex);
    return g_reportArrived.wait_for(lock, std::chrono::milliseconds(ms),
                                    [] { return g_bAllReported; });
}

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

CLevelCounts CountLevels(CTileListFile& list) {
    CLevelCounts levels;
    CTileIndex tile;
    while (list.Next(tile)) {
        ++levels[tile.m_nLevel];
    }
    return levels;
}

CFetchCounts CountsOf(const CMapDownloadMission& mission, int64_t nTotal) {
    const CMissionCounts counts = mission.GetCounts();
    return CFetchCounts{nTotal, counts.nSaved, counts.nFailed, counts.nSkipped};
}

// The tile hosts, user agent and CA file come from the settings file; the command line's user
// agent goes ahead of the file's.
CMissionOptions MissionOptionsOf(const CFetchOptions& options, const CTileHostSettings& hosts) {
    CMissionOptions missionOptions;
    missionOptions.bSkipSaved = options.bSkipSaved;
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

class CFetchRun {
public:
    CFetchRun(const CFetchOptions& options, const CTileHostSettings& hosts,
              const std::atomic<int>& nInterrupts, std::FILE* pResults)
        : m_options(options), m_hosts(hosts), m_nInterrupts(nInterrupts), m_pResults(pResults) {}

    int Run(const CMissionArgs& args, std::unique_ptr<CTileListFile> pList, int64_t nTotal);

    // With --json, the summary of the run with the process's final exit code, which the work
    // after the download (the MBTiles file) may still change.
    void PrintJson(int nExitCode);

private:
    void WatchUntilDone(CMapDownloadMission& mission, int64_t nTotal);
    int Finish(CMapDownloadMission& mission, int64_t nTotal);

    const CFetchOptions& m_options;
    const CTileHostSettings& m_hosts;
    const std::atomic<int>& m_nInterrupts;
    std::FILE* m_pResults;
    uint64_t m_nStartMs = GetTickCount64();
    bool m_bStopping = false;
    bool m_bAborting = false;
    std::unique_ptr<CFetchProgressPrinter> m_pPrinter;
    CFetchSummary m_summary;
};

int CFetchRun::Run(const CMissionArgs& args, std::unique_ptr<CTileListFile> pList, int64_t nTotal) {
    m_pPrinter = std::make_unique<CFetchProgressPrinter>(stderr, IsSmartTerminal(stderr),
                                                         TerminalColumns(stderr), m_nStartMs);
    ResetReports(nTotal);
    const CMissionOptions missionOptions = MissionOptionsOf(m_options, m_hosts);
    std::unique_ptr<CMapDownloadMission> pMission;
    if (pList) {
        pMission = std::make_unique<CMapDownloadMission>(
            std::move(pList), nTotal, args.strSavePath, args.nWorkers, args.nLanguage, args.nServer,
            &OnTileReported, missionOptions);
    } else {
        pMission = std::make_unique<CMapDownloadMission>(
            args.topLeft, args.bottomRight, args.strSavePath, args.nWorkers, args.nLanguage,
            args.nServer, &OnTileReported, missionOptions);
    }
    WatchUntilDone(*pMission, nTotal);
    return Finish(*pMission, nTotal);
}

void CFetchRun::WatchUntilDone(CMapDownloadMission& mission, int64_t nTotal) {
    for (;;) {
        if (WaitForAllReported(kPollMs)) {
            return;
        }
        const int nInterrupts = m_nInterrupts.load();
        if (nInterrupts >= 1 && !m_bStopping) {
            m_bStopping = true;
            mission.StopHandingOut();
            m_pPrinter->PrintMessage(
                "Interrupted: letting the tiles in flight finish; press Ctrl-C again to abort "
                "them.");
        }
        if (nInterrupts >= 2 && !m_bAborting) {
            m_bAborting = true;
            m_pPrinter->PrintMessage("Aborting the tiles in flight.");
            return;
        }
        const CFetchCounts counts = CountsOf(mission, nTotal);
        if (m_bStopping && counts.Done() >= mission.HandedOutCount()) {
            return;
        }
        m_pPrinter->Update(counts, GetTickCount64());
    }
}

int CFetchRun::Finish(CMapDownloadMission& mission, int64_t nTotal) {
    // Tiles still in flight now are aborted: their transfers fail at once and they are listed.
    mission.StopWorkers(m_bAborting ? 0 : CWin32Thread::kDefaultStopTimeoutMs);
    m_pPrinter->Finish();
    CFetchSummary summary;
    summary.counts = CountsOf(mission, nTotal);
    summary.dSeconds = static_cast<double>(GetTickCount64() - m_nStartMs) / 1000.0;
    summary.bInterrupted = m_bStopping;
    summary.strFailedList = WideToUtf8(mission.GetFailedList().GetPath());
    summary.strRunWords = WideToUtf8(FormatRunSummary(SummarizeRun(mission)));
    summary.nExitCode = summary.bInterrupted         ? kExitInterrupted
                        : summary.counts.nFailed > 0 ? kExitSomeFailed
                                                     : kExitAllSaved;
    std::fputs(SummaryText(summary).c_str(), stderr);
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

// Packs the folder into the file with a count on a smart terminal; says what it did or why not.
bool PackFolder(const std::wstring& strFolder, const std::wstring& strFile) {
    constexpr int64_t kCountEvery = 1000;
    const bool bSmart = IsSmartTerminal(stderr);
    const CPackResult result = PackMbtiles(strFolder, strFile, [bSmart](int64_t nPacked) {
        if (bSmart && nPacked % kCountEvery == 0) {
            std::fprintf(stderr, "\rPacking: %lld tiles", static_cast<long long>(nPacked));
        }
    });
    if (bSmart && result.nTiles >= kCountEvery) {
        std::fputs("\n", stderr);
    }
    if (!result.strError.empty()) {
        PrintError(result.strError);
        return false;
    }
    std::wstring text = L"Packed " + std::to_wstring(result.nTiles) + L" tiles into " + strFile;
    if (result.nEmptySkipped > 0) {
        text += L" (" + std::to_wstring(result.nEmptySkipped) + L" empty files left out)";
    }
    PrintError(text);
    return true;
}

int RunPackCommand(const CFetchOptions& options) {
    return PackFolder(options.strPackFolder, options.strMbtiles) ? kExitAllSaved : kExitBadInput;
}

// The end of every download: the viewer page, then the MBTiles file when one was asked for.
// Neither changes what the run saved; the page's failure is told and leaves the exit code.
int FinishOffline(const CFetchOptions& options, const CMissionArgs& args, bool bFromList,
                  int nExitCode) {
    // Where no folder is, no tile was saved, and the summary already says they failed.
    if (!PathExists(args.strSavePath + L"/")) {
        return nExitCode;
    }
    const std::optional<CViewerRun> run =
        bFromList ? std::nullopt : std::optional(ViewerRunOf(args.topLeft, args.bottomRight));
    const std::wstring problem = WriteViewerPage(args.strSavePath, run);
    if (!problem.empty()) {
        PrintError(L"The viewer page was not written: " + problem);
    }
    if (options.strMbtiles.empty()) {
        return nExitCode;
    }
    if (nExitCode == kExitInterrupted) {
        PrintError(L"Interrupted: " + options.strMbtiles + L" was not written");
        return nExitCode;
    }
    return PackFolder(args.strSavePath, options.strMbtiles) ? nExitCode : kExitNotPacked;
}

}  // namespace

int RunFetchCommand(const CFetchOptions& options, const std::atomic<int>& nInterrupts,
                    std::FILE* pResults) {
    if (options.bPack) {
        return RunPackCommand(options);
    }
    const std::wstring strAgentRefusal = UserAgentRefusal(Utf8ToWide(options.strUserAgent));
    if (!strAgentRefusal.empty()) {
        PrintError(L"--user-agent: " + strAgentRefusal);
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
        return kExitBadInput;
    }
    std::unique_ptr<CTileListFile> pList;
    int64_t nTotal = CountTiles(check.args->topLeft, check.args->bottomRight);
    if (!options.strTilesFrom.empty()) {
        pList = std::make_unique<CTileListFile>(options.strTilesFrom);
        if (!pList->Error().empty()) {
            PrintError(pList->Error());
            return kExitBadInput;
        }
        nTotal = pList->TileCount();
        if (nTotal > kMaxDownloadTiles) {
            PrintError(L"Too many tiles!");
            return kExitBadInput;
        }
    }
    if (options.bDryRun) {
        const CLevelCounts levels = pList ? CountLevels(*pList) : CountLevels(*check.args);
        std::fputs((options.bJson ? DryRunJson(levels) : DryRunText(levels)).c_str(), pResults);
        std::fflush(pResults);
        return kExitAllSaved;
    }
    if (!options.strMbtiles.empty()) {
        const std::wstring problem = CheckMbtilesTarget(options.strMbtiles);
        if (!problem.empty()) {
            PrintError(problem);
            return kExitBadInput;
        }
    }
    const bool bFromList = pList != nullptr;
    CFetchRun run(options, hosts, nInterrupts, pResults);
    const int nRunCode = run.Run(*check.args, std::move(pList), nTotal);
    const int nExitCode = FinishOffline(options, *check.args, bFromList, nRunCode);
    run.PrintJson(nExitCode);
    return nExitCode;
}
