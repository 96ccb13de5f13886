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
#include "platform/Utf8.h"

namespace {

// "The tiles mix image formats (8 jpg, 30 png); the file's format says png, which most of them
// are; ..."
// On a tie for the most tiles: "...; the file's format says jpg; jpg and png have 5 tiles each;
// ...".
std::wstring MixedFormatsText(const CPackResult& result) {
    std::wstring counts;
    int64_t nMost = 0;
    for (const auto& [format, nTiles] : result.formats) {
        counts +=
            (counts.empty() ? L"" : L", ") + std::to_wstring(nTiles) + L" " + Utf8ToWide(format);
        nMost = std::max(nMost, nTiles);
    }
    std::vector<std::wstring> most;
    for (const auto& [format, nTiles] : result.formats) {
        if (nTiles == nMost) {
            most.push_back(Utf8ToWide(format));
        }
    }
    std::wstring text = L"The tiles mix image formats (" + counts + L"); the file's format says " +
                        Utf8ToWide(result.strFormat);
    if (most.size() > 1) {
        std::wstring tied;
        for (size_t i = 0; i < most.size(); ++i) {
            tied += (i == 0 ? L"" : i + 1 == most.size() ? L" and " : L", ") + most[i];
        }
        text += L"; " + tied + L" have " + std::to_wstring(nMost) + L" tiles each";
    } else {
        text += L", which most of them are";
    }
    return text + L"; a reader may not show the others";
}

// The pack with a count of the tiles so far on a smart terminal.
CResult<CPackResult> PackWithCount(CFormatPackJob job, const CStopSignals& signals) {
    constexpr int64_t kCountEvery = 1000;
    const bool bSmart = IsSmartTerminal(stderr);
    int64_t nLastPacked = 0;
    job.progress = [bSmart, &nLastPacked](int64_t nPacked) {
        nLastPacked = nPacked;
        if (bSmart && nPacked % kCountEvery == 0) {
            std::fprintf(stderr, "\rPacking: %lld tiles", static_cast<long long>(nPacked));
        }
    };
    job.stopRequested = [&signals] { return signals.Count() > 0; };
    job.waiting = [&job] {
        PrintError(L"Waiting for another pack into the folder of " + WideOfPath(job.target) +
                   L" to end");
    };
    const CResult<CPackResult> result = PackTiles(job);
    if (bSmart && nLastPacked >= kCountEvery) {
        std::fputs("\n", stderr);
    }
    return result;
}

// The files left out as no images, the first of them by name.
void ReportNotImages(const CPackResult& result) {
    PrintError(std::to_wstring(result.nNotImages) +
               L" files left out as they are not images (PNG, JPEG, WebP, GIF) or are links:");
    for (const std::filesystem::path& path : result.notImages) {
        PrintError(L"  " + WideOfPath(path));
    }
    const auto nNamed = static_cast<int64_t>(result.notImages.size());
    if (result.nNotImages > nNamed) {
        PrintError(L"  and " + std::to_wstring(result.nNotImages - nNamed) + L" more");
    }
}

void ReportPack(const CPackResult& result, const std::wstring& strFile, bool bAppend) {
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
        ReportNotImages(result);
    }
    if (result.nBytesSaved > 0) {
        PrintError(L"Identical tiles stored once: " + std::to_wstring(result.nTiles) +
                   L" tiles in " + std::to_wstring(result.nDistinctImages) + L" images, " +
                   std::to_wstring(result.nBytesSaved) + L" bytes saved");
    }
}

bool PackWithReport(CFormatPackJob job, const CStopSignals& signals) {
    const std::wstring strFile = WideOfPath(job.target);
    const bool bAppend = job.bAppend;
    const CResult<CPackResult> result = PackWithCount(std::move(job), signals);
    if (!result) {
        PrintError(Utf8ToWide(result.Reason()));
        return false;
    }
    ReportPack(*result, strFile, bAppend);
    return true;
}

}  // namespace

bool PackFolders(const std::vector<std::wstring>& folders, const std::wstring& strFile,
                 bool bAppend, const CStopSignals& signals) {
    CFormatPackJob job;
    for (const std::wstring& strFolder : folders) {
        job.folders.push_back(PathOfWide(strFolder));
    }
    job.target = PathOfWide(strFile);
    job.bAppend = bAppend;
    return PackWithReport(std::move(job), signals);
}

int RunPackCommand(const CPackOptions& options, const CStopSignals& signals) {
    CFormatPackJob job;
    for (const std::wstring& strFolder : options.folders) {
        job.folders.push_back(PathOfWide(strFolder));
    }
    job.target = PathOfWide(options.strMbtiles);
    job.bAppend = options.bAppend;
    job.eFormat = options.eFormat;
    job.bDedup = options.bDedup;
    if (PackWithReport(std::move(job), signals)) {
        return kExitAllSaved;
    }
    return signals.Count() > 0 ? signals.ExitCode() : kExitBadInput;
}
