#include "app/fetch/DownloadCommand.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/common/DownloadRequestCheck.h"
#include "app/common/RunPlan.h"
#include "app/common/SaveFolderCheck.h"
#include "app/common/SaveFolderLock.h"
#include "app/common/TileHostFile.h"
#include "app/common/WmtsSourceReader.h"
#include "app/fetch/DownloadRun.h"
#include "app/fetch/DownloadSummary.h"
#include "app/fetch/FetchExitCodes.h"
#include "app/fetch/PackCommand.h"
#include "app/fetch/StandardError.h"
#include "engine/area/AreaFile.h"
#include "engine/area/AreaTileSource.h"
#include "engine/folder/SaveFolderLayout.h"
#include "engine/geometry/TileNumbering.h"
#include "engine/hosts/TileUrlTemplate.h"
#include "engine/hosts/WmsSource.h"
#include "engine/tiles/TileShard.h"
#include "export/PackFormat.h"
#include "export/TilePacker.h"
#include "http/HttpOptions.h"
#include "platform/Utf8.h"
#include "support/UrlMask.h"

namespace {

// A stop asked for by a signal, for the long steps before a run: reading an area, counting it.
std::function<bool()> StopCheck(const CStopSignals& signals) {
    return [signals] { return signals.Count() > 0; };
}

// A request refused for its size was read, but has no shape: the file is read again. Nullopt
// when a signal stopped the reading or the count.
std::optional<CLevelCounts> CountLevels(const CDownloadRequest& request,
                                        const CStopSignals& signals) {
    if (const CLevelCounts* pCounted = request.CountedAreaLevels()) {
        return *pCounted;
    }
    if (!request.m_areaFile.empty()) {
        const CResult<CAreaShape> shape =
            request.m_pAreaShape
                ? CResult<CAreaShape>(*request.m_pAreaShape)
                : ReadAreaFile(request.m_areaFile, request.m_dBufferMeters, StopCheck(signals));
        if (!shape) {
            return shape.Kind() == EFailure::Interrupted ? std::nullopt
                                                         : std::optional(CLevelCounts{});
        }
        return AreaLevelCounts(*shape, request.m_nMinLevel, request.m_nMaxLevel,
                               StopCheck(signals));
    }
    CLevelCounts levels;
    for (int32_t nLevel = request.m_nMinLevel; nLevel <= request.m_nMaxLevel; ++nLevel) {
        levels[nLevel] = TileWindowAt(request.TopLeft(), request.BottomRight(), nLevel).TileCount();
    }
    return levels;
}

CLevelCounts CountLevels(ITileSource& list) {
    CLevelCounts levels;
    CTileIndex tile;
    while (list.Next(tile)) {
        ++levels[tile.m_nLevel];
    }
    return levels;
}

void PrintDryRun(const CDownloadOptions& options, const CLevelCounts& levels, std::FILE* pResults) {
    const bool bWithZoom = options.WithZooms();
    std::fputs(
        (options.bJson ? DryRunJson(levels, bWithZoom) : DryRunText(levels, bWithZoom)).c_str(),
        pResults);
    std::fflush(pResults);
}

// The tile hosts of the deployment, as the window reads them at its start. The window shows a
// refused entry and goes on; a script is told to mend its file before anything is fetched.
CResult<CTileHostSettings> ReadHosts(const CDownloadOptions& options) {
    const CStatus agent = UserAgentRefusal(options.strUserAgent);
    if (!agent) {
        return CResult<CTileHostSettings>::Failure("--user-agent: " + agent.Reason());
    }
    CTileHostSettings hosts =
        options.strSettings.empty() ? ReadTileHostFile() : ReadTileHostFile(options.settingsFile);
    std::string strRefused;
    for (const std::string& strMessage : hosts.messages) {
        strRefused += (strRefused.empty() ? "" : "\n") + strMessage;
    }
    if (!strRefused.empty()) {
        return CResult<CTileHostSettings>::Failure(strRefused);
    }
    return hosts;
}

// The window's checks. A dry run needs no folder, as nothing is written; over the tile limit it
// still counts each level, after the message. The exit code of a refusal goes to nExitCode.
// With --json the count goes into the error object (nRefusedTotal), so that standard output
// holds that one object.
CResult<CDownloadRequest> AcceptRequest(const CDownloadOptions& options, std::FILE* pResults,
                                        const CStopSignals& signals, int& nExitCode,
                                        int64_t& nRefusedTotal) {
    CDownloadRequest request = options.request;
    if (options.bDryRun && request.m_saveFolder.empty()) {
        request.m_saveFolder = ".";
    }
    CResult<CDownloadRequest> accepted = CheckDownloadRequest(request, StopCheck(signals));
    if (!accepted) {
        PrintError(accepted.Reason());
        nExitCode = accepted.Kind() == EFailure::Interrupted ? signals.ExitCode() : kExitBadInput;
        if (options.bDryRun && accepted.Kind() == EFailure::TooLarge) {
            const std::optional<CLevelCounts> levels = CountLevels(request, signals);
            if (!levels) {
                PrintError(kCountStopped);
                nExitCode = signals.ExitCode();
                return accepted;
            }
            if (!options.bJson) {
                PrintDryRun(options, *levels, pResults);
            }
            for (const auto& [nLevel, nTiles] : *levels) {
                nRefusedTotal += nTiles;
            }
        }
    }
    return accepted;
}

// libcurl takes the environment's proxy when neither the line nor the settings file names one;
// a value it cannot use would fail every tile and quote the whole address, password and all, in
// each failure.
CStatus CheckEnvironmentProxy(const CDownloadOptions& options, const CTileHostSettings& hosts) {
    if (!options.strProxy.empty() || !hosts.http.strProxy.empty()) {
        return COk{};
    }
    for (const CProxyVariable& variable : EnvironmentProxies()) {
        const CStatus refusal = EnvironmentProxyRefusal(variable.strValue);
        if (!refusal) {
            return CStatus::Failure("The environment's " + variable.strName + " \"" +
                                    ControlsEscaped(MaskUrl(variable.strValue)) + "\" refused: " +
                                    refusal.Reason() + "; mend or unset it, or give --proxy");
        }
    }
    return COk{};
}

// The user agent, proxy and CA file come from the settings file; the command line's user agent
// and proxy go ahead of the file's.
CHttpOptions HttpOptionsOf(const CDownloadOptions& options, const CTileHostSettings& hosts) {
    CHttpOptions http = hosts.http;
    if (!options.strUserAgent.empty()) {
        http.strUserAgent = options.strUserAgent;
    }
    http.strConnectTo = options.strConnectTo;
    if (!options.strProxy.empty()) {
        http.strProxy = options.strProxy;
    }
    http.bAcceptAnyBody = hosts.http.bAcceptAnyBody || options.bAcceptAnyBody;
    return http;
}

// The tile hosts come from the settings file, the requests' options as HttpOptionsOf has them.
CMissionOptions MissionOptionsOf(const CDownloadOptions& options, const CTileHostSettings& hosts,
                                 const CStopSignals& signals) {
    CMissionOptions missionOptions;
    missionOptions.retry = options.retry;
    missionOptions.dMaxRequestsPerSecond = options.dRate;
    missionOptions.hosts = hosts.hosts;
    missionOptions.hosts.AddHeadersToAll(options.headers);
    // Read from the workers: no tile goes out after a signal, whenever the main thread looks.
    missionOptions.isStopRequested = [signals] { return signals.Count() > 0; };
    missionOptions.http = HttpOptionsOf(options, hosts);
    missionOptions.pPlaceholders = options.pPlaceholders;
    missionOptions.bSkipBlank = options.bSkipBlank;
    return missionOptions;
}

// A WMS or WMTS source as the template of the run: the GetMap template, or the WMTS layer's
// from its capabilities (named on standard error, the dry run's too). A WMTS set without a zoom
// of the request is refused before any tile is asked for.
CStatus UseMapService(CDownloadOptions& options, const CDownloadRequest& accepted,
                      const CTileHostSettings& hosts) {
    if (!options.wms.strUrl.empty()) {
        CResult<std::string> text = WmsTemplateText(options.wms);
        if (!text) {
            return CStatus::Failure(text.Reason());
        }
        options.strUrlTemplate = std::move(text.Value());
        const CWmsSource& wms = options.wms;
        PrintError("WMS " + wms.strVersion + " layers " + wms.strLayers + ", styles " +
                   (wms.strStyles.empty() ? "(the layers' own)" : wms.strStyles) + ", format " +
                   wms.strFormat + ", " + std::to_string(options.nTileSize) + " pixels");
        return COk{};
    }
    if (options.strWmtsUrl.empty()) {
        return COk{};
    }
    CWmtsChoice choice = options.wmts;
    choice.nTileSize = options.nTileSize;
    const CResult<CWmtsSource> source =
        ReadWmtsSource(options.strWmtsUrl, choice, HttpOptionsOf(options, hosts), options.headers);
    if (!source) {
        return CStatus::Failure("--wmts: " + source.Reason());
    }
    PrintError("WMTS " + WmtsSourceText(*source));
    // A tile list's levels are its own; its tiles of a missing zoom fail one by one.
    if (options.tilesFrom.empty()) {
        for (int32_t nLevel = accepted.m_nMaxLevel; nLevel >= accepted.m_nMinLevel; --nLevel) {
            const auto nZoom = static_cast<size_t>(ZoomOfLevel(nLevel));
            if (nZoom >= source->matrixNames.size() || source->matrixNames[nZoom].empty()) {
                return CStatus::Failure("--wmts: matrix set " + source->strMatrixSet +
                                        " has no zoom " + std::to_string(nZoom) +
                                        "; nothing was fetched");
            }
        }
    }
    options.strUrlTemplate = source->strTemplate;
    options.matrixNames = source->matrixNames;
    return COk{};
}

// The command line's template takes the place of the request's server, so that the run, its
// failed-tile list and its viewer page are those of any other server.
CStatus UseUrlTemplate(const CDownloadOptions& options, const CDownloadRequest& accepted,
                       CTileHostSettings& hosts) {
    std::vector<std::string> subdomains;
    if (!options.strSubdomains.empty()) {
        CResult<std::vector<std::string>> list =
            CTileUrlTemplate::ParseSubdomains(options.strSubdomains);
        if (!list) {
            return CStatus::Failure("--subdomains \"" + options.strSubdomains +
                                    "\" refused: " + list.Reason());
        }
        subdomains = std::move(list.Value());
        if (options.strUrlTemplate.find("{s}") == std::string::npos) {
            return CStatus::Failure("--subdomains \"" + options.strSubdomains +
                                    "\" refused: the template has no {s} to take them");
        }
    }
    CTemplateValues values;
    values.subdomains = subdomains;
    values.nTileSize = options.nTileSize;
    values.bRetina = options.bRetina;
    values.matrixNames = options.matrixNames;
    const CResult<CTileUrlTemplate> urlTemplate =
        CTileUrlTemplate::ParseWith(options.strUrlTemplate, values);
    if (!urlTemplate) {
        const char* const option = !options.wms.strUrl.empty()   ? "--wms"
                                   : !options.strWmtsUrl.empty() ? "--wmts"
                                                                 : "--url-template";
        return CStatus::Failure(std::string(option) + " \"" +
                                MaskUrl(options.strUrlTemplate, options.strUrlTemplate) +
                                "\" refused: " + urlTemplate.Reason());
    }
    hosts.hosts.SetUrlTemplate(accepted.m_nLanguage, accepted.m_nServer, *urlTemplate);
    return COk{};
}

// The MBTiles file of a download when one was asked for; it changes nothing the run saved.
int PackAfterRun(const CDownloadOptions& options, const std::filesystem::path& saveFolder,
                 bool bFolderFound, int nExitCode, const CStopSignals& signals) {
    // Where no folder is, no tile was saved, and the summary already says they failed.
    if (options.mbtiles.empty() || !bFolderFound) {
        return nExitCode;
    }
    if (IsStopCode(nExitCode)) {
        PrintError("Interrupted: " + options.mbtiles.native() + " was not written");
        return nExitCode;
    }
    if (PackFolders({saveFolder}, options.mbtiles, false, signals)) {
        return nExitCode;
    }
    if (signals.Count() > 0) {
        return signals.ExitCode();
    }
    // "The tiles were saved" is true only when all of them were; missing tiles say more.
    return nExitCode == kExitAllSaved ? kExitNotPacked : nExitCode;
}

// What the command line adds to the request.
CRunChoices ChoicesOf(const CDownloadOptions& options) {
    CRunChoices choices;
    choices.tileLists = options.tilesFrom;
    if (options.bSharded) {
        choices.shard = options.shard;
    }
    choices.strUrlTemplate = options.strUrlTemplate;
    return choices;
}

// The plan, or the exit code of its refusal, which is printed.
CResult<CRunPlan> PlanOf(const CDownloadOptions& options, const CDownloadRequest& accepted,
                         const CMissionOptions& missionOptions, const CStopSignals& signals,
                         int& nExitCode) {
    CResult<CRunPlan> plan = PlanRun(accepted, ChoicesOf(options), missionOptions);
    if (!plan) {
        PrintError(plan.Reason());
        nExitCode = plan.Kind() == EFailure::Interrupted ? signals.ExitCode() : kExitBadInput;
        return plan;
    }
    if (plan->nDuplicates > 0) {
        PrintError(std::to_string(plan->nDuplicates) +
                   " duplicate tiles of the lists dropped: each tile is fetched once.");
    }
    return plan;
}

// Nullopt when a signal stopped the count.
std::optional<CLevelCounts> DryRunLevels(CRunPlan& plan, const CStopSignals& signals) {
    const CDownloadRequest& accepted = plan.accepted;
    if (plan.bFromLists) {
        return CountLevels(*plan.pTiles);
    }
    // Counted without walking the tiles, which a large area would take long for.
    if (plan.shard) {
        const CTileSlice slice{plan.nFirst, plan.nTiles};
        return accepted.m_pAreaShape
                   ? AreaSliceLevelCounts(*accepted.m_pAreaShape, accepted.m_nMinLevel,
                                          accepted.m_nMaxLevel, slice, StopCheck(signals))
                   : SliceLevelCounts(accepted.TopLeft(), accepted.BottomRight(), slice);
    }
    return CountLevels(accepted, signals);
}

// The locks a run holds while it writes: the folder's, and for a shard that shard's own.
using CRunLocks = std::vector<std::unique_ptr<CFolderLock>>;

// What the run writes into: an MBTiles target that can be written, a save folder that can take
// the tiles (found before the first request, not after the last), and the holds on that folder.
CResult<CRunLocks> PrepareOutput(const CDownloadOptions& options, const CRunPlan& plan,
                                 const std::filesystem::path& saveFolder) {
    if (!options.mbtiles.empty()) {
        const CStatus target = CheckPackTarget(options.mbtiles, PackFormatOfPath(options.mbtiles));
        if (!target) {
            return CResult<CRunLocks>::Failure(target.Reason());
        }
    }
    const CStatus writable = SaveFolderProblem(saveFolder);
    if (!writable) {
        return CResult<CRunLocks>::Failure(writable.Reason());
    }
    CResult<std::unique_ptr<CFolderLock>> folder = HoldSaveFolder(saveFolder, options.bSharded);
    if (!folder) {
        return CResult<CRunLocks>::Failure(folder.Reason());
    }
    CRunLocks locks;
    locks.push_back(std::move(folder.Value()));
    if (plan.shard) {
        CResult<std::unique_ptr<CFolderLock>> shard =
            HoldShard(saveFolder, *plan.shard, plan.strRunKey);
        if (!shard) {
            return CResult<CRunLocks>::Failure(shard.Reason());
        }
        locks.push_back(std::move(shard.Value()));
    }
    return locks;
}

int RunDownload(const CDownloadOptions& options, const CStopSignals& signals, std::FILE* pResults,
                int64_t& nRefusedTotal) {
    CResult<CTileHostSettings> hosts = ReadHosts(options);
    if (!hosts) {
        PrintError(hosts.Reason());
        return kExitBadInput;
    }
    if (const CStatus proxy = CheckEnvironmentProxy(options, *hosts); !proxy) {
        PrintError(proxy.Reason());
        return kExitBadInput;
    }
    int nAcceptCode = kExitBadInput;
    const CResult<CDownloadRequest> accepted =
        AcceptRequest(options, pResults, signals, nAcceptCode, nRefusedTotal);
    if (!accepted) {
        return nAcceptCode;
    }
    CDownloadOptions served = options;
    if (const CStatus service = UseMapService(served, *accepted, *hosts); !service) {
        PrintError(service.Reason());
        return kExitBadInput;
    }
    if (!served.strUrlTemplate.empty()) {
        if (const CStatus used = UseUrlTemplate(served, *accepted, hosts.Value()); !used) {
            PrintError(used.Reason());
            return kExitBadInput;
        }
    }
    CMissionOptions missionOptions = MissionOptionsOf(options, *hosts, signals);
    int nPlanCode = kExitAllSaved;
    CResult<CRunPlan> plan = PlanOf(served, *accepted, missionOptions, signals, nPlanCode);
    if (!plan) {
        return nPlanCode;
    }
    // A signal after the lists' last look at it: nothing was fetched, nothing is to be.
    if (signals.Count() > 0 && !options.bDryRun) {
        PrintError("Interrupted before the first tile was asked for.");
        return signals.ExitCode();
    }
    if (options.bDryRun) {
        const std::optional<CLevelCounts> levels = DryRunLevels(plan.Value(), signals);
        if (!levels) {
            PrintError(kCountStopped);
            return signals.ExitCode();
        }
        PrintDryRun(options, *levels, pResults);
        return kExitAllSaved;
    }
    const std::wstring strSaveFolder = accepted->WideSaveFolder();
    const CResult<CRunLocks> held = PrepareOutput(options, *plan, accepted->m_saveFolder);
    if (!held) {
        PrintError(held.Reason());
        return kExitBadInput;
    }
    std::unique_ptr<CListRetry> pRetry =
        CListRetry::Of(options.tilesFrom, accepted->m_saveFolder, plan->strFailedListName);
    if (pRetry) {
        plan.Value().strFailedListName = pRetry->WorkingName();
    }
    CDownloadRun download(options, signals, pResults);
    if (pRetry) {
        download.RetryOwnList(std::move(pRetry));
    }
    const int nRunCode = download.Run(plan.Value());
    const int nExitCode =
        PackAfterRun(options, accepted->m_saveFolder, download.FolderFound(), nRunCode, signals);
    download.PrintJson(nExitCode);
    return nExitCode;
}

}  // namespace

int RunDownloadCommand(const CDownloadOptions& options, const CStopSignals& signals,
                       std::FILE* pResults) {
    int64_t nRefusedTotal = 0;
    const int nExitCode = RunDownload(options, signals, pResults, nRefusedTotal);
    if (nExitCode == kExitBadInput && options.bJson) {
        PrintBadInputJson(pResults, PrintedErrors(), nRefusedTotal);
    }
    return nExitCode;
}
