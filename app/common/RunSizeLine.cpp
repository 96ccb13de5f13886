/*
 * Builds the size line from the window's fields. RequestOf turns them into a request,
 * CheckDownloadRequest judges it and RequestTileCount counts it. ByteSizeText then words the count
 * times a mean tile size, which MeanSavedTileBytes can measure from the saved tiles.
 */
#include "app/common/RunSizeLine.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/common/DownloadRequestCheck.h"
#include "app/common/RunSummary.h"
#include "engine/folder/SaveFolderLayout.h"
#include "support/StringUtil.h"

namespace {

std::optional<CDownloadRequest> RequestOf(const CRunSizeFields& f) {
    // Any field that does not read gives no request, and so no line.
    if (!f.ltLat || !f.ltLon || !f.rbLat || !f.rbLon || !f.minLevel || !f.maxLevel) {
        return std::nullopt;
    }
    CDownloadRequest request;
    request.m_area = CGeoRect{*f.ltLat, *f.ltLon, *f.rbLat, *f.rbLon};
    request.m_nMinLevel = *f.minLevel;
    request.m_nMaxLevel = *f.maxLevel;
    request.m_pAreaShape = f.pArea;
    // The size does not depend on where or from which server: only the area and the levels are
    // judged here, by the DownLoad checks themselves.
    request.m_saveFolder = ".";
    return request;
}

}  // namespace

std::wstring ByteSizeText(double dBytes) {
    static const wchar_t* const kUnits[] = {L"KB", L"MB", L"GB", L"TB", L"PB"};
    double dValue = dBytes / 1000.0;
    size_t nUnit = 0;
    // Rounding before the test moves up a unit any value that would print as 1000. For example,
    // 999,600,000 bytes is 999.6 MB, which rounds to 1000, so it prints "1.0 GB". PB is the last
    // unit, however large the value.
    while (std::round(dValue) >= 1000.0 && nUnit + 1 < std::size(kUnits)) {
        dValue /= 1000.0;
        ++nUnit;
    }
    wchar_t text[64];
    // Below 9.95 one decimal shows, so 2,500,000,000 bytes prints "2.5 GB". In KB, or from 9.95
    // up, a whole number of at least 1 shows, so 300 bytes prints "1 KB".
    if (dValue < 9.95 && nUnit > 0) {
        std::swprintf(text, std::size(text), L"%.1f %ls", dValue, kUnits[nUnit]);
    } else {
        std::swprintf(text, std::size(text), L"%.0f %ls", std::max(1.0, std::round(dValue)),
                      kUnits[nUnit]);
    }
    return text;
}

std::wstring RunSizeLine(const CRunSizeFields& fields, std::optional<double> dMeanTileBytes) {
    const std::optional<CDownloadRequest> request = RequestOf(fields);
    if (!request) {
        return {};
    }
    const CResult<CDownloadRequest> check = CheckDownloadRequest(*request);
    // Too large is tested before the other failures, since it is a failed check too.
    if (check.Kind() == EFailure::TooLarge) {
        return L"Too many tiles!";
    }
    if (!check) {
        return {};
    }
    const int64_t nTiles = RequestTileCount(*check);
    std::wstring line = CountWords(nTiles, L"tile", L"tiles") + L", about ";
    // 12,345 tiles at the estimated 15,360 bytes is 189,619,200 bytes, giving "12,345 tiles, about
    // 190 MB (estimated at 15 KB a tile)".
    line +=
        ByteSizeText(static_cast<double>(nTiles) * dMeanTileBytes.value_or(kEstimatedTileBytes));
    if (!dMeanTileBytes) {
        line += L" (estimated at 15 KB a tile)";
    }
    return line;
}

std::optional<double> MeanSavedTileBytes(const std::wstring& saveFolder, int nSampleLimit) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(TilesFolder(ToUtf8(saveFolder)), error);
    double dTotal = 0.0;
    int nFiles = 0;
    // The walk stops at the first error, including one opening the folder, or at the sample limit.
    // Files whose kind or size cannot be read are passed over uncounted.
    for (; !error && it != fs::recursive_directory_iterator() && nFiles < nSampleLimit;
         it.increment(error)) {
        std::error_code sizeError;
        if (it->path().extension() == kTileFileSuffix && it->is_regular_file(sizeError)) {
            const uintmax_t nBytes = it->file_size(sizeError);
            if (!sizeError) {
                dTotal += static_cast<double>(nBytes);
                ++nFiles;
            }
        }
    }
    if (nFiles == 0) {
        return std::nullopt;
    }
    return dTotal / nFiles;
}
