#include "app/common/DownloadRequestCheck.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "engine/area/AreaFile.h"
#include "engine/area/AreaTileSource.h"

namespace {

constexpr double kMaxLongitude = 180.0;
constexpr double kMaxLatitude = 85.0;

// Written as "valid when" so that a value that is not a number (atof reads "nan") fails: every
// comparison with it is false.
bool IsWithin(double dValue, double dLimit) {
    return dValue >= -dLimit && dValue <= dLimit;
}

bool LongitudesValid(const CGeoRect& area) {
    return area.dWest <= area.dEast && IsWithin(area.dWest, kMaxLongitude) &&
           IsWithin(area.dEast, kMaxLongitude);
}

bool LatitudesValid(const CGeoRect& area) {
    return area.dNorth >= area.dSouth && IsWithin(area.dNorth, kMaxLatitude) &&
           IsWithin(area.dSouth, kMaxLatitude);
}

bool LevelsValid(const CDownloadRequest& r) {
    return r.m_nMinLevel <= r.m_nMaxLevel && r.m_nMinLevel >= kFinestLevel &&
           r.m_nMaxLevel <= kCoarsestLevel;
}

// The folder is stored as one line of the settings file; a line break would let it add keys.
// A NUL would end the path the system sees early, so the tiles would go to another folder.
bool FolderIsUsable(const std::string& folder) {
    return folder.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

struct CCheckFailure {
    const char* szReason;
    EFailure eKind = EFailure::Other;
};

// The first failing check; nothing when every check passes. Corners and levels
// are valid by the time the tiles are counted, so the count is bounded and exact.
std::optional<CCheckFailure> FirstFailure(CDownloadRequest& r,
                                          const std::function<bool()>& isStopRequested) {
    if (!LongitudesValid(r.m_area)) {
        return CCheckFailure{
            "Invalid longitude range! Longitudes go from -180 to 180, left west of right."};
    }
    if (!LatitudesValid(r.m_area)) {
        return CCheckFailure{
            "Invalid latitude range! Latitudes go from -85 to 85, top above bottom."};
    }
    if (!LevelsValid(r)) {
        return CCheckFailure{
            "Invalid zoom range! Levels go from -2 to 17 (zooms 19 to 0), the first not "
            "above the last."};
    }
    if (r.m_saveFolder.empty()) {
        return CCheckFailure{"Please select a folder to save the map!"};
    }
    if (!FolderIsUsable(r.m_saveFolder.native())) {
        return CCheckFailure{"Invalid save folder!"};
    }
    if (r.m_pAreaShape && !r.CountedAreaLevels()) {
        auto levels =
            AreaLevelCounts(*r.m_pAreaShape, r.m_nMinLevel, r.m_nMaxLevel, isStopRequested);
        if (!levels) {
            return CCheckFailure{kCountStopped, EFailure::Interrupted};
        }
        r.m_pAreaCount = std::make_shared<const CAreaLevelCount>(
            CAreaLevelCount{r.m_pAreaShape.get(), std::move(*levels)});
    }
    const std::optional<int64_t> nTiles = RequestTileCount(r, isStopRequested);
    if (!nTiles) {
        return CCheckFailure{kCountStopped, EFailure::Interrupted};
    }
    if (*nTiles > kMaxDownloadTiles) {
        return CCheckFailure{kTooManyTiles, EFailure::TooLarge};
    }
    if (r.m_nServer < 0 || r.m_nServer >= kTileUrlServers) {
        return CCheckFailure{"Please select a map server!"};
    }
    if (r.m_nLanguage < 0 || r.m_nLanguage >= kTileUrlLanguages) {
        return CCheckFailure{"Please select a map language!"};
    }
    return std::nullopt;
}

}  // namespace

uint32_t ClampWorkers(uint32_t nTaskNo) {
    if (nTaskNo > kMaxWorkers) {
        nTaskNo = kMaxWorkers;
    }
    if (nTaskNo < kMinWorkers) {
        nTaskNo = kMinWorkers;
    }
    return nTaskNo;
}

int64_t RequestTileCount(const CDownloadRequest& accepted) {
    return *RequestTileCount(accepted, {});
}

std::optional<int64_t> RequestTileCount(const CDownloadRequest& accepted,
                                        const std::function<bool()>& isStopRequested) {
    if (!accepted.m_pAreaShape) {
        return CountTiles(accepted.TopLeft(), accepted.BottomRight());
    }
    std::optional<std::map<int32_t, int64_t>> counted;
    const std::map<int32_t, int64_t>* pLevels = accepted.CountedAreaLevels();
    if (!pLevels) {
        counted = AreaLevelCounts(*accepted.m_pAreaShape, accepted.m_nMinLevel,
                                  accepted.m_nMaxLevel, isStopRequested);
        if (!counted) {
            return std::nullopt;
        }
        pLevels = &*counted;
    }
    int64_t nTiles = 0;
    for (const auto& [nLevel, nLevelTiles] : *pLevels) {
        nTiles += nLevelTiles;
    }
    return nTiles;
}

CResult<CDownloadRequest> CheckDownloadRequest(const CDownloadRequest& request,
                                               const std::function<bool()>& isStopRequested) {
    CDownloadRequest accepted = request;
    // The window holds the shape it loaded and shows: it is not read again for each edit.
    if (!request.m_areaFile.empty() && !request.m_pAreaShape) {
        CResult<CAreaShape> shape =
            ReadAreaFile(request.m_areaFile, request.m_dBufferMeters, isStopRequested);
        if (!shape) {
            const bool bStopped = shape.Kind() == EFailure::Interrupted;
            return CResult<CDownloadRequest>::Failure(
                (bStopped ? "Interrupted: " : "") + shape.Reason(), shape.Kind());
        }
        accepted.m_pAreaShape = std::make_shared<const CAreaShape>(std::move(shape.Value()));
    }
    if (accepted.m_pAreaShape) {
        accepted.m_area = accepted.m_pAreaShape->Box();
    }
    if (const std::optional<CCheckFailure> failure = FirstFailure(accepted, isStopRequested)) {
        return CResult<CDownloadRequest>::Failure(failure->szReason, failure->eKind);
    }
    accepted.m_nTaskNo = ClampWorkers(request.m_nTaskNo);
    accepted.m_nConnections = std::min(request.m_nConnections, kMaxConnections);
    return accepted;
}
