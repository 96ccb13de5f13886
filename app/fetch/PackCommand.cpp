/*
 * Packs the tiles of save folders into one file and reports the outcome on standard error.
 * PackFolders and RunPackCommand each fill a CFormatPackJob and hand it to PackWithReport.
 * PackWithReport runs PackWithCount, which attaches callbacks to the job before calling PackTiles:
 * one prints a running tile count on a smart terminal, one polls the stop signals, and one says
 * the pack is waiting for another pack into the same folder. On failure only the reason is
 * printed; on success ReportPack prints a summary line, then notes on mixed formats, conflicts,
 * files that are not images and deduplication.
 */
#include "app/fetch/PackCommand.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/fetch/FetchExitCodes.h"
#include "app/fetch/StandardError.h"
#include "export/TilePacker.h"
#include "platform/Terminal.h"

namespace {

// "The tiles mix image formats (8 jpg, 30 png); the file's format says png, which most of them
// are; ..."
// On a tie for the most tiles: "...; the file's format says jpg; jpg and png have 5 tiles each;
// ...".
std::string MixedFormatsText(const CPackResult& result) {
    // The first pass builds the list of counts and finds the largest: formats {jpg: 8, png: 30}
    // give "8 jpg, 30 png" and nMost 30.
    std::string counts;
    int64_t nMost = 0;
    for (const auto& [format, nTiles] : result.formats) {
        counts += (counts.empty() ? "" : ", ") + std::to_string(nTiles) + " " + format;
        nMost = std::max(nMost, nTiles);
    }
    // A second pass is needed because the largest count is known only after the first; more than
    // one format here means a tie.
    std::vector<std::string> most;
    for (const auto& [format, nTiles] : result.formats) {
        if (nTiles == nMost) {
            most.push_back(format);
        }
    }
    std::string text =
        "The tiles mix image formats (" + counts + "); the file's format says " + result.strFormat;
    if (most.size() > 1) {
        std::string tied;
        for (size_t i = 0; i < most.size(); ++i) {
            // The first name takes no separator, the last takes " and ", any others take ", ":
            // jpg, png, webp give "jpg, png and webp".
            tied += (i == 0 ? "" : i + 1 == most.size() ? " and " : ", ") + most[i];
        }
        text += "; " + tied + " have " + std::to_string(nMost) + " tiles each";
    } else {
        text += ", which most of them are";
    }
    return text + "; a reader may not show the others";
}
// The pack with a count of the tiles so far on a smart terminal.
CResult<CPackResult> PackWithCount(CFormatPackJob job, const CStopSignals& signals) {
    constexpr int64_t kCountEvery = 1000;
    const bool bSmart = IsSmartTerminal(stderr);
    int64_t nLastPacked = 0;
    // Every count is recorded so the caller knows afterwards whether a count line was drawn, but
    // only every 1000th tile is printed. The "\r" rewrites the same terminal line each time, and
    // nLastPacked is captured by reference, which holds because PackTiles returns before this
    // frame ends.
    job.progress = [bSmart, &nLastPacked](int64_t nPacked) {
        nLastPacked = nPacked;
        if (bSmart && nPacked % kCountEvery == 0) {
            std::fprintf(stderr, "\rPacking: %lld tiles", static_cast<long long>(nPacked));
        }
    };
    // The pack asks this between tiles; any signal counted so far stops it.
    job.stopRequested = [&signals] { return signals.Count() > 0; };
    // Captures the local job by reference, which stays alive for the whole PackTiles call below.
    job.waiting = [&job] {
        PrintError("Waiting for another pack into the folder of " + job.target.native() +
                   " to end");
    };
    const CResult<CPackResult> result = PackTiles(job);
    // A newline ends the "\r" count line only if one was printed, which happens once the count has
    // reached 1000, so the next message starts on its own line.
    if (bSmart && nLastPacked >= kCountEvery) {
        std::fputs("\n", stderr);
    }
    return result;
}

// The files left out as no images, the first of them by name.
void ReportNotImages(const CPackResult& result) {
    PrintError(std::to_string(result.nNotImages) +
               " files left out as they are not images (PNG, JPEG, WebP, GIF) or are links:");
    for (const std::filesystem::path& path : result.notImages) {
        PrintError("  " + path.native());
    }
    const auto nNamed = static_cast<int64_t>(result.notImages.size());
    // The result may name fewer files than it counted: 12 counted with 10 named prints "and 2
    // more".
    if (result.nNotImages > nNamed) {
        PrintError("  and " + std::to_string(result.nNotImages - nNamed) + " more");
    }
}

void ReportPack(const CPackResult& result, const std::filesystem::path& file, bool bAppend) {
    std::string text = (bAppend ? "Added " : "Packed ") + std::to_string(result.nTiles) +
                       (bAppend ? " tiles to " : " tiles into ") + file.native();
    if (result.nEmptySkipped > 0) {
        text += " (" + std::to_string(result.nEmptySkipped) + " empty files left out)";
    }
    PrintError(text);
    // Only a pack that holds more than one image format gets the mixed-format note.
    if (result.formats.size() > 1) {
        PrintError(MixedFormatsText(result));
    }
    if (result.nConflicts > 0) {
        PrintError(std::to_string(result.nConflicts) +
                   " tiles had different bytes in two sources; the newer file was kept");
    }
    if (result.nNotImages > 0) {
        ReportNotImages(result);
    }
    // The deduplication line appears only when identical tiles actually saved bytes.
    if (result.nBytesSaved > 0) {
        PrintError("Identical tiles stored once: " + std::to_string(result.nTiles) + " tiles in " +
                   std::to_string(result.nDistinctImages) + " images, " +
                   std::to_string(result.nBytesSaved) + " bytes saved");
    }
}

bool PackWithReport(CFormatPackJob job, const CStopSignals& signals) {
    // The target and the append flag are copied out because the job is moved into PackWithCount,
    // and ReportPack still needs both.
    const std::filesystem::path file = job.target;
    const bool bAppend = job.bAppend;
    const CResult<CPackResult> result = PackWithCount(std::move(job), signals);
    if (!result) {
        PrintError(result.Reason());
        return false;
    }
    ReportPack(*result, file, bAppend);
    return true;
}

}  // namespace

bool PackFolders(const std::vector<std::filesystem::path>& folders,
                 const std::filesystem::path& file, bool bAppend, const CStopSignals& signals) {
    CFormatPackJob job;
    job.folders = folders;
    job.target = file;
    job.bAppend = bAppend;
    job.eFormat = PackFormatOfPath(file);  // as pack chooses without --format
    return PackWithReport(std::move(job), signals);
}

int RunPackCommand(const CPackOptions& options, const CStopSignals& signals) {
    CFormatPackJob job;
    job.folders = options.folders;
    job.target = options.target;
    job.bAppend = options.bAppend;
    job.eFormat = options.eFormat;
    job.bDedup = options.bDedup;
    job.strName = options.strName;
    job.strDescription = options.strDescription;
    job.strAttribution = options.strAttribution;
    if (PackWithReport(std::move(job), signals)) {
        return kExitAllSaved;
    }
    // A failed pack exits with the signals' code if a stop signal has arrived; any other failure
    // counts as bad input.
    return signals.Count() > 0 ? signals.ExitCode() : kExitBadInput;
}
