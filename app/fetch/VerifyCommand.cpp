/*
 * Runs the verify subcommand. It checks that the source is a folder or a known file, loads
 * placeholder images, optionally plans the tiles a download would have, and opens the --missing
 * and --gaps files. Then VerifyFolder or VerifyPack walks the source, feeding each fault into
 * those lists and showing progress on standard error. A refusal before the walk goes through
 * Refuse with exit code 2, or the signal's code for a stop. After the walk the report goes to
 * pResults as text or JSON, and the run is all-saved only when the result is sound and both lists
 * were written whole.
 */
#include "app/fetch/VerifyCommand.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "app/common/DownloadRequestCheck.h"
#include "app/common/RunPlan.h"
#include "app/fetch/FetchExitCodes.h"
#include "app/fetch/StandardError.h"
#include "app/fetch/VerifyReport.h"
#include "engine/folder/FailedTileList.h"
#include "export/PackFileKind.h"
#include "export/TileGaps.h"
#include "export/TileVerify.h"
#include "net/PlaceholderImages.h"
#include "platform/Clock.h"
#include "platform/Terminal.h"
#include "platform/Utf8.h"

namespace {

namespace fs = std::filesystem;

// Tiles of a list in the run's order, which a folder's walk goes in: a list is in any order.
class CSortedTiles final : public ITileSource {
public:
    // The whole list is read into memory first and then sorted by level, x and y, with duplicates
    // kept.
    explicit CSortedTiles(ITileSource& tiles) {
        CTileIndex tile;
        while (tiles.Next(tile)) {
            m_tiles.push_back(tile);
        }
        std::sort(m_tiles.begin(), m_tiles.end(), [](const CTileIndex& a, const CTileIndex& b) {
            return std::tie(a.m_nLevel, a.m_nX, a.m_nY) < std::tie(b.m_nLevel, b.m_nX, b.m_nY);
        });
    }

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

struct CBadInput {
    std::string strReason;
    // Replaced by the signal's exit code when the refusal came from a stop.
    int nExitCode = kExitBadInput;
};

// The request's tiles as the download would plan them, in the run's order.
std::unique_ptr<ITileSource> PlannedTiles(const CVerifyOptions& options, bool bFolder,
                                          const CStopSignals& signals,
                                          std::optional<CBadInput>& bad) {
    // A copy, so the save folder can be changed without touching options.
    CDownloadRequest request = options.request.request;
    // The folder the request names is not the one checked; the check wants one all the same.
    const fs::path parent = options.source.parent_path();
    // For a file, its folder is used: "maps/city.mbtiles" gives "maps", and "city.mbtiles" has an
    // empty parent and gives ".".
    request.m_saveFolder = bFolder ? options.source : parent.empty() ? fs::path(".") : parent;
    const auto isStopRequested = [&signals] { return signals.Count() > 0; };
    const CResult<CDownloadRequest> accepted = CheckDownloadRequest(request, isStopRequested);
    // Records the reason in bad and returns nullptr. A stop during the check or the plan gives the
    // signal's exit code rather than 2.
    const auto refused = [&](const std::string& strReason, EFailure eKind) {
        bad = CBadInput{strReason,
                        eKind == EFailure::Interrupted ? signals.ExitCode() : kExitBadInput};
        return nullptr;
    };
    if (!accepted) {
        return refused(accepted.Reason(), accepted.Kind());
    }
    CRunChoices choices;
    choices.tileLists = options.request.tilesFrom;
    if (options.request.bSharded) {
        choices.shard = options.request.shard;
    }
    CMissionOptions missionOptions;
    missionOptions.isStopRequested = isStopRequested;
    CResult<CRunPlan> plan = PlanRun(*accepted, choices, missionOptions);
    if (!plan) {
        return refused(plan.Reason(), plan.Kind());
    }
    std::unique_ptr<ITileSource> pTiles = TakePlannedTiles(plan.Value());
    // Only lists checked against a folder are sorted; planned ranges, and lists checked against
    // packs, keep the plan's order.
    if (plan->bFromLists && bFolder) {
        return std::make_unique<CSortedTiles>(*pTiles);
    }
    return pTiles;
}

// The tile list of the tiles to fetch again, in the failed-tile list's form.
class CMissingList {
public:
    // Closes a file that Close never reached, as on an early return; write errors then go
    // unreported.
    ~CMissingList() {
        if (m_pFile != nullptr) {
            std::fclose(m_pFile);
        }
    }

    CStatus Open(const fs::path& path) {
        m_path = path;
        // "wb" empties an existing file. The header goes first so that the file reads as a
        // failed-tile list.
        m_pFile = std::fopen(path.c_str(), "wb");
        if (m_pFile == nullptr) {
            return CStatus::Failure("--missing: cannot write " + Utf8OfPath(path));
        }
        std::fputs(CFailedTileList::kHeader, m_pFile);
        return COk{};
    }

    void Add(const CTileIndex& tile, const std::string& strReason) {
        if (m_pFile != nullptr) {
            std::fputs(CFailedTileList::FormatLine(tile, std::string(), strReason).c_str(),
                       m_pFile);
        }
    }

    CStatus Close() {
        if (m_pFile == nullptr) {
            return COk{};
        }
        // ferror catches earlier failed writes, and fclose catches a failing flush of the buffered
        // rest. Both must succeed.
        const bool bWritten = std::ferror(m_pFile) == 0;
        const bool bClosed = std::fclose(m_pFile) == 0;
        m_pFile = nullptr;
        return bWritten && bClosed
                   ? CStatus(COk{})
                   : CStatus::Failure("--missing: cannot write " + Utf8OfPath(m_path) + " whole");
    }

private:
    fs::path m_path;
    std::FILE* m_pFile = nullptr;
};

// "Verifying: 120000 tiles" on a smart terminal, renewed; elsewhere a line now and then, so that
// a long check in a log shows it is alive.
class CVerifyProgress {
public:
    CVerifyProgress() : m_bSmart(IsSmartTerminal(stderr)), m_nStartMs(GetTickCount64()) {}

    void Show(int64_t nChecked) {
        // On a smart terminal, each call after the first second rewrites the line with '\r'.
        // Elsewhere, a line is printed when nChecked is a multiple of a million, so 3000000 prints
        // a line.
        constexpr uint64_t kQuietMs = 1000;
        constexpr int64_t kLinesEvery = 1000000;
        if (m_bSmart && GetTickCount64() - m_nStartMs >= kQuietMs) {
            std::fprintf(stderr, "\rVerifying: %lld tiles", static_cast<long long>(nChecked));
            m_bShown = true;
        } else if (!m_bSmart && nChecked % kLinesEvery == 0) {
            std::fprintf(stderr, "Verifying: %lld tiles\n", static_cast<long long>(nChecked));
        }
    }

    void End() {
        // Ends the '\r' line so that later output starts on a fresh line.
        if (m_bShown) {
            std::fputs("\n", stderr);
        }
    }

private:
    const bool m_bSmart;
    const uint64_t m_nStartMs;
    bool m_bShown = false;
};

std::optional<CBadInput> LoadPlaceholders(const CVerifyOptions& options,
                                          CPlaceholderImages& placeholders) {
    for (const fs::path& file : options.placeholders) {
        if (const CStatus added = placeholders.AddFile(file); !added) {
            return CBadInput{"--placeholder: " + added.Reason()};
        }
    }
    return std::nullopt;
}

// The error_code overloads keep a failing lookup from throwing: it counts as not a folder and not
// existing, so it gives "there is no folder or file".
std::optional<CBadInput> SourceProblem(const fs::path& source, bool& bFolder) {
    std::error_code ec;
    bFolder = fs::is_directory(source, ec);
    if (bFolder) {
        return std::nullopt;
    }
    if (!fs::exists(source, ec)) {
        return CBadInput{"verify: there is no folder or file " + Utf8OfPath(source)};
    }
    if (FileStartOf(source) == EFileStart::Other) {
        return CBadInput{"verify: " + Utf8OfPath(source) +
                         " is not a save folder, MBTiles, GeoPackage or PMTiles file"};
    }
    return std::nullopt;
}

const char* KindOf(const fs::path& source, bool bFolder) {
    if (bFolder) {
        return "save folder";
    }
    // Any recognised start other than PMTiles counts as a SQLite pack.
    return FileStartOf(source) == EFileStart::Pmtiles ? "PMTiles file" : "SQLite pack";
}

int Refuse(const CBadInput& bad, const CVerifyOptions& options, std::FILE* pResults) {
    PrintError(bad.strReason);
    // The JSON error object is written only for exit code 2 under --json; a stop prints its
    // message alone.
    if (bad.nExitCode == kExitBadInput && options.bJson) {
        std::fprintf(pResults, "{\"error\":%s,\"exitCode\":%d}\n",
                     JsonString(bad.strReason).c_str(), kExitBadInput);
    }
    return bad.nExitCode;
}

}  // namespace

int RunVerifyCommand(const CVerifyOptions& options, const CStopSignals& signals,
                     std::FILE* pResults) {
    bool bFolder = false;
    CPlaceholderImages placeholders;
    // Each step runs only while nothing has been refused, so the first refusal wins.
    std::optional<CBadInput> bad = SourceProblem(options.source, bFolder);
    if (!bad) {
        bad = LoadPlaceholders(options, placeholders);
    }
    std::unique_ptr<ITileSource> pPlanned;
    // Without bPlanned, pPlanned stays nullptr and the walk gets nullptr.
    if (!bad && options.bPlanned) {
        pPlanned = PlannedTiles(options, bFolder, signals, bad);
    }
    CMissingList missing;
    CTileGapsFile gaps;
    if (!bad && !options.missing.empty()) {
        if (const CStatus opened = missing.Open(options.missing); !opened) {
            bad = CBadInput{opened.Reason()};
        }
    }
    if (!bad && !options.gaps.empty()) {
        if (const CStatus opened = gaps.Open(options.gaps); !opened) {
            bad = CBadInput{"--gaps: " + opened.Reason()};
        }
    }
    if (bad) {
        return Refuse(*bad, options, pResults);
    }
    CVerifyProgress progress;
    CVerifyCalls calls;
    // Every fault except Blank goes to the --missing list, and only Missing tiles go to the --gaps
    // file.
    calls.fault = [&](const CTileIndex& tile, EVerifyFault eFault, const std::string& strReason) {
        if (eFault != EVerifyFault::Blank) {
            missing.Add(tile, strReason);
        }
        if (eFault == EVerifyFault::Missing) {
            gaps.Add(tile);
        }
    };
    calls.progress = [&progress](int64_t nChecked) { progress.Show(nChecked); };
    calls.isStopRequested = [&signals] { return signals.Count() > 0; };
    // nullptr when no placeholder was given.
    calls.pPlaceholders = placeholders.Empty() ? nullptr : &placeholders;
    calls.bCountBlank = options.bCountBlank;
    calls.bPresenceOnly = options.bQuick;
    const CResult<CVerifyResult> result = bFolder
                                              ? VerifyFolder(options.source, pPlanned.get(), calls)
                                              : VerifyPack(options.source, pPlanned.get(), calls);
    // The progress line is ended and both files closed before any message is printed, so they are
    // closed even when the walk failed.
    progress.End();
    const CStatus listed = missing.Close();
    const CStatus outlined = gaps.Close();
    if (!result) {
        PrintError(result.Reason());
        // A failed walk prints no report; its exit code is the signal's code for a stop, and
        // kExitSomeFailed otherwise.
        return result.Kind() == EFailure::Interrupted ? signals.ExitCode() : kExitSomeFailed;
    }
    // A list that was not written whole is reported, but the report is still printed; the failure
    // only turns the exit code into kExitSomeFailed.
    for (const CStatus& written : {listed, outlined}) {
        if (!written) {
            PrintError(written.Reason());
        }
    }
    CVerifyReport report;
    report.strSource = Utf8OfPath(options.source);
    report.strKind = KindOf(options.source, bFolder);
    report.bPlanned = options.bPlanned;
    report.result = *result;
    report.nExitCode = result->AllSound() && listed && outlined ? kExitAllSaved : kExitSomeFailed;
    std::fputs((options.bJson ? VerifyJson(report) : VerifyText(report)).c_str(), pResults);
    return report.nExitCode;
}
