#include "app/fetch/DownloadCommand.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/common/DownloadRequestCheck.h"
#include "app/common/MissionFromRequest.h"
#include "app/common/SaveFolderCheck.h"
#include "app/common/SaveFolderLock.h"
#include "app/common/TileHostFile.h"
#include "app/fetch/DownloadRun.h"
#include "app/fetch/FetchExitCodes.h"
#include "app/fetch/FetchSummary.h"
#include "app/fetch/PackCommand.h"
#include "app/fetch/StandardError.h"
#include "engine/AreaFile.h"
#include "engine/AreaTileSource.h"
#include "engine/SaveFolderLayout.h"
#include "engine/TileListChain.h"
#include "engine/TileShard.h"
#include "engine/TileUrlTemplate.h"
#include "export/MbtilesPacker.h"
#include "platform/Utf8.h"

namespace {

// A request refused for its size was read, but has no shape: the file is read again.
CLevelCounts CountLevels(const CDownloadRequest& request) {
    if (!request.m_areaFile.empty()) {
        const CResult<CAreaShape> shape =
            request.m_pAreaShape ? CResult<CAreaShape>(*request.m_pAreaShape)
                                 : ReadAreaFile(request.m_areaFile, request.m_dBufferMeters);
        return shape ? AreaLevelCounts(*shape, request.m_nMinLevel, request.m_nMaxLevel)
                     : CLevelCounts{};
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
    const std::string strAgentRefusal = UserAgentRefusal(options.strUserAgent);
    if (!strAgentRefusal.empty()) {
        return CResult<CTileHostSettings>::Failure("--user-agent: " + strAgentRefusal);
    }
    CTileHostSettings hosts =
        options.strSettings.empty() ? ReadTileHostFile() : ReadTileHostFile(options.settingsFile);
    std::string strRefused;
    for (const std::wstring& strMessage : hosts.messages) {
        strRefused += (strRefused.empty() ? "" : "\n") + WideToUtf8(strMessage);
    }
    if (!strRefused.empty()) {
        return CResult<CTileHostSettings>::Failure(strRefused);
    }
    return hosts;
}

// The window's checks. A dry run needs no folder, as nothing is written; over the tile limit it
// still counts each level, after the message.
CResult<CDownloadRequest> AcceptRequest(const CDownloadOptions& options, std::FILE* pResults) {
    CDownloadRequest request = options.request;
    if (options.bDryRun && request.m_saveFolder.empty()) {
        request.m_saveFolder = ".";
    }
    CResult<CDownloadRequest> accepted = CheckDownloadRequest(request);
    if (!accepted) {
        PrintError(accepted.Reason());
        if (options.bDryRun && accepted.Kind() == EFailure::TooLarge) {
            PrintDryRun(options, CountLevels(request), pResults);
        }
    }
    return accepted;
}

// The tile hosts, user agent, proxy and CA file come from the settings file; the command line's
// user agent and proxy go ahead of the file's.
CMissionOptions MissionOptionsOf(const CDownloadOptions& options, const CTileHostSettings& hosts,
                                 const CStopSignals& signals) {
    CMissionOptions missionOptions;
    if (options.bSharded) {
        missionOptions.strFailedListName =
            WideName(ShardFailedListName(options.shard.nIndex, options.shard.nCount));
    }
    missionOptions.retry = options.retry;
    missionOptions.dMaxRequestsPerSecond = options.dRate;
    missionOptions.hosts = hosts.hosts;
    missionOptions.hosts.AddHeadersToAll(options.headers);
    // Read from the workers: no tile goes out after a signal, whenever the main thread looks.
    missionOptions.isStopRequested = [signals] { return signals.Count() > 0; };
    missionOptions.http = hosts.http;
    if (!options.strUserAgent.empty()) {
        missionOptions.http.strUserAgent = options.strUserAgent;
    }
    missionOptions.http.strConnectTo = options.strConnectTo;
    if (!options.strProxy.empty()) {
        missionOptions.http.strProxy = options.strProxy;
    }
    missionOptions.http.bAcceptAnyBody = hosts.http.bAcceptAnyBody || options.bAcceptAnyBody;
    return missionOptions;
}

// The command line's template takes the place of the request's server, so that the run, its
// failed-tile list and its viewer page are those of any other server.
CStatus UseUrlTemplate(const CDownloadOptions& options, const CDownloadRequest& accepted,
                       CTileHostSettings& hosts) {
    std::wstring reason;
    std::vector<std::wstring> subdomains;
    if (!options.strSubdomains.empty()) {
        const std::optional<std::vector<std::wstring>> list =
            CTileUrlTemplate::ParseSubdomains(options.strSubdomains, reason);
        if (!list) {
            return CStatus::Failure(
                WideToUtf8(L"--subdomains \"" + options.strSubdomains + L"\" refused: " + reason));
        }
        subdomains = *list;
        if (options.strUrlTemplate.find(L"{s}") == std::wstring::npos) {
            return CStatus::Failure(WideToUtf8(L"--subdomains \"" + options.strSubdomains +
                                               L"\" refused: the template has no {s} to take "
                                               L"them"));
        }
    }
    const std::optional<CTileUrlTemplate> urlTemplate =
        CTileUrlTemplate::Parse(options.strUrlTemplate, subdomains, reason);
    if (!urlTemplate) {
        return CStatus::Failure(
            WideToUtf8(L"--url-template \"" + options.strUrlTemplate + L"\" refused: " + reason));
    }
    hosts.hosts.SetUrlTemplate(accepted.m_nLanguage, accepted.m_nServer, *urlTemplate);
    return COk{};
}

// The MBTiles file of a download when one was asked for; it changes nothing the run saved.
int PackAfterRun(const CDownloadOptions& options, const std::wstring& strSaveFolder,
                 bool bFolderFound, int nExitCode, const CStopSignals& signals) {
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
    if (signals.Count() > 0) {
        return signals.ExitCode();
    }
    // "The tiles were saved" is true only when all of them were; missing tiles say more.
    return nExitCode == kExitAllSaved ? kExitNotPacked : nExitCode;
}

// The run's tiles when they are not the whole rectangle (the lists, the shard's slice; pTiles
// null for the whole rectangle), or the exit code of their refusal, which was printed.
struct CRunTiles {
    int nExitCode = kExitAllSaved;
    CTileListSource tiles;
    int64_t nFirst = 0;  // the position of the run's first tile in the whole run (its shard's)
};

CRunTiles RunTiles(const CDownloadOptions& options, const CDownloadRequest& accepted,
                   const CStopSignals& signals) {
    CRunTiles run;
    run.tiles.nTiles = RequestTileCount(accepted);
    if (accepted.m_pAreaShape) {
        run.tiles.pTiles = std::make_unique<CAreaTileSource>(
            accepted.m_pAreaShape, accepted.m_nMinLevel, accepted.m_nMaxLevel);
    }
    if (!options.tilesFrom.empty()) {
        auto pChain = std::make_unique<CTileListChain>(options.tilesFrom,
                                                       [&signals] { return signals.Count() > 0; });
        if (pChain->WasCancelled()) {
            PrintError(L"Interrupted: " + pChain->Error());
            return {signals.ExitCode(), {}};
        }
        if (!pChain->Error().empty()) {
            PrintError(pChain->Error());
            return {kExitBadInput, {}};
        }
        run.tiles.nTiles = pChain->TileCount();
        if (pChain->DuplicateCount() > 0) {
            PrintError(std::to_string(pChain->DuplicateCount()) +
                       " duplicate tiles of the lists dropped: each tile is fetched once.");
        }
        if (run.tiles.nTiles > kMaxDownloadTiles) {
            PrintError(kTooManyTiles);
            return {kExitBadInput, {}};
        }
        run.tiles.pTiles = std::move(pChain);
    }
    if (options.bSharded) {
        const CTileSlice slice = ShardSlice(run.tiles.nTiles, options.shard);
        run.tiles.pTiles =
            run.tiles.pTiles ? std::unique_ptr<ITileSource>(std::make_unique<CSkippingSliceSource>(
                                   std::move(run.tiles.pTiles), slice))
                             : std::make_unique<CRectangleSliceSource>(
                                   accepted.TopLeft(), accepted.BottomRight(), slice);
        run.tiles.nTiles = slice.nTiles;
        run.nFirst = slice.nFirst;
    }
    return run;
}

CLevelCounts DryRunLevels(const CDownloadOptions& options, const CDownloadRequest& accepted,
                          ITileSource* pTiles) {
    if (!options.tilesFrom.empty()) {
        return CountLevels(*pTiles);
    }
    if (options.bSharded) {
        const CTileSlice slice = ShardSlice(RequestTileCount(accepted), options.shard);
        return accepted.m_pAreaShape
                   ? AreaSliceLevelCounts(*accepted.m_pAreaShape, accepted.m_nMinLevel,
                                          accepted.m_nMaxLevel, slice)
                   : SliceLevelCounts(accepted.TopLeft(), accepted.BottomRight(), slice);
    }
    return CountLevels(accepted);
}

// The locks a run holds while it writes: the folder's, and for a shard that shard's own.
using CRunLocks = std::vector<std::unique_ptr<CFolderLock>>;

// What makes one run one run, so that its shards, and only its shards, share a shard lock's
// name: two runs over other areas may each have a shard 0/1 in the same folder.
std::string RunKey(const CDownloadOptions& options, const CDownloadRequest& accepted) {
    std::string key =
        std::to_string(accepted.TopLeft().m_dLon) + ',' +
        std::to_string(accepted.TopLeft().m_dLat) + ',' +
        std::to_string(accepted.BottomRight().m_dLon) + ',' +
        std::to_string(accepted.BottomRight().m_dLat) + ',' + std::to_string(accepted.m_nMinLevel) +
        ',' + std::to_string(accepted.m_nMaxLevel) + ',' + std::to_string(accepted.m_nServer) +
        ',' + std::to_string(accepted.m_nLanguage) + ',' + WideToUtf8(options.strUrlTemplate);
    for (const std::wstring& strList : options.tilesFrom) {
        key += '\n' + WideToUtf8(strList);
    }
    if (!accepted.m_areaFile.empty()) {
        key += "\narea " + accepted.m_areaFile.string() + ' ' +
               std::to_string(accepted.m_dBufferMeters);
    }
    uint64_t nHash = 14695981039346656037ull;  // FNV-1a
    for (const unsigned char c : key) {
        nHash = (nHash ^ c) * 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(nHash));
    return hex;
}

// What the run writes into: an MBTiles target that can be written, a save folder that can take
// the tiles (found before the first request, not after the last), and the holds on that folder.
CResult<CRunLocks> PrepareOutput(const CDownloadOptions& options, const CDownloadRequest& accepted,
                                 const std::wstring& strSaveFolder) {
    if (!options.strMbtiles.empty()) {
        const CStatus target = CheckMbtilesTarget(PathOfWide(options.strMbtiles));
        if (!target) {
            return CResult<CRunLocks>::Failure(target.Reason());
        }
    }
    const std::string strFolderProblem = SaveFolderProblem(strSaveFolder);
    if (!strFolderProblem.empty()) {
        return CResult<CRunLocks>::Failure(strFolderProblem);
    }
    CResult<std::unique_ptr<CFolderLock>> folder = HoldSaveFolder(strSaveFolder, options.bSharded);
    if (!folder) {
        return CResult<CRunLocks>::Failure(folder.Reason());
    }
    CRunLocks locks;
    locks.push_back(std::move(folder.Value()));
    if (options.bSharded) {
        CResult<std::unique_ptr<CFolderLock>> shard =
            HoldShard(strSaveFolder, options.shard, RunKey(options, accepted));
        if (!shard) {
            return CResult<CRunLocks>::Failure(shard.Reason());
        }
        locks.push_back(std::move(shard.Value()));
    }
    return locks;
}

}  // namespace

int RunDownloadCommand(const CDownloadOptions& options, const CStopSignals& signals,
                       std::FILE* pResults) {
    CResult<CTileHostSettings> hosts = ReadHosts(options);
    if (!hosts) {
        PrintError(hosts.Reason());
        return kExitBadInput;
    }
    const CResult<CDownloadRequest> accepted = AcceptRequest(options, pResults);
    if (!accepted) {
        return kExitBadInput;
    }
    if (!options.strUrlTemplate.empty()) {
        if (const CStatus used = UseUrlTemplate(options, *accepted, hosts.Value()); !used) {
            PrintError(used.Reason());
            return kExitBadInput;
        }
    }
    CRunTiles run = RunTiles(options, *accepted, signals);
    if (run.nExitCode != kExitAllSaved) {
        return run.nExitCode;
    }
    // A signal after the lists' last look at it: nothing was fetched, nothing is to be.
    if (signals.Count() > 0 && !options.bDryRun) {
        PrintError("Interrupted before the first tile was asked for.");
        return signals.ExitCode();
    }
    if (options.bDryRun) {
        PrintDryRun(options, DryRunLevels(options, *accepted, run.tiles.pTiles.get()), pResults);
        return kExitAllSaved;
    }
    const std::wstring strSaveFolder = accepted->WideSaveFolder();
    const CResult<CRunLocks> held = PrepareOutput(options, *accepted, strSaveFolder);
    if (!held) {
        PrintError(held.Reason());
        return kExitBadInput;
    }
    CMissionOptions missionOptions = MissionOptionsOf(options, *hosts, signals);
    std::unique_ptr<CListRetry> pRetry = CListRetry::Of(
        options.tilesFrom, strSaveFolder,
        options.bSharded ? WideName(ShardFailedListName(options.shard.nIndex, options.shard.nCount))
                         : WideName(kFailedListName));
    if (pRetry) {
        missionOptions.strFailedListName = pRetry->WorkingName();
    }
    CDownloadRun download(options, missionOptions, signals, pResults);
    if (pRetry) {
        download.RetryOwnList(std::move(pRetry), run.nFirst);
    }
    const int nRunCode = download.Run(*accepted, std::move(run.tiles.pTiles), run.tiles.nTiles,
                                      !options.tilesFrom.empty());
    const int nExitCode =
        PackAfterRun(options, strSaveFolder, download.FolderFound(), nRunCode, signals);
    download.PrintJson(nExitCode);
    return nExitCode;
}
