#include "app/common/DownloadRequestCheck.h"

namespace {

constexpr double kMaxLongitude = 180.0;
constexpr double kMaxLatitude = 85.0;

// Written as "valid when" so that a value that is not a number (atof reads "nan") fails: every
// comparison with it is false.
bool IsWithin(double dValue, double dLimit) {
    return dValue >= -dLimit && dValue <= dLimit;
}

bool LongitudesValid(const CDownloadRequest& r) {
    return r.m_dLtLon <= r.m_dRbLon && IsWithin(r.m_dLtLon, kMaxLongitude) &&
           IsWithin(r.m_dRbLon, kMaxLongitude);
}

bool LatitudesValid(const CDownloadRequest& r) {
    return r.m_dLtLat >= r.m_dRbLat && IsWithin(r.m_dLtLat, kMaxLatitude) &&
           IsWithin(r.m_dRbLat, kMaxLatitude);
}

bool LevelsValid(const CDownloadRequest& r) {
    return r.m_nMinLevel <= r.m_nMaxLevel && r.m_nMinLevel >= kFinestLevel &&
           r.m_nMaxLevel <= kCoarsestLevel;
}

// The folder is stored as one line of the settings file; a line break would let it add keys.
// A NUL would end the path the system sees early, so the tiles would go to another folder.
bool FolderIsUsable(const std::wstring& folder) {
    return folder.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos;
}

CMissionArgs MakeMissionArgs(const CDownloadRequest& r) {
    CMissionArgs args;
    args.topLeft = CCoord(r.m_dLtLat, r.m_dLtLon, r.m_nMinLevel);
    args.bottomRight = CCoord(r.m_dRbLat, r.m_dRbLon, r.m_nMaxLevel);
    args.strSavePath = r.m_strSaveFolder;
    args.nWorkers = ClampWorkers(r.m_nTaskNo);
    args.nLanguage = r.m_nLanguage;
    args.nServer = r.m_nServer;
    return args;
}

// The message of the first failing check; empty when every check passes. Corners and levels
// are valid by the time the tiles are counted, so the count is bounded and exact.
std::wstring FirstFailure(const CDownloadRequest& r) {
    if (!LongitudesValid(r)) {
        return L"Invalid longitude range!";
    }
    if (!LatitudesValid(r)) {
        return L"Invalid latitude range!";
    }
    if (!LevelsValid(r)) {
        return L"Invalid zoom range!";
    }
    if (r.m_strSaveFolder.empty()) {
        return L"Please select a folder to save the map!";
    }
    if (!FolderIsUsable(r.m_strSaveFolder)) {
        return L"Invalid save folder!";
    }
    const CMissionArgs args = MakeMissionArgs(r);
    if (CountTiles(args.topLeft, args.bottomRight) > kMaxDownloadTiles) {
        return kTooManyTiles;
    }
    if (r.m_nServer < 0 || r.m_nServer >= kTileUrlServers) {
        return L"Please select a map server!";
    }
    if (r.m_nLanguage < 0 || r.m_nLanguage >= kTileUrlLanguages) {
        return L"Please select a map language!";
    }
    return {};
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

CRequestCheckResult CheckDownloadRequest(const CDownloadRequest& request) {
    CRequestCheckResult result;
    result.strMessage = FirstFailure(request);
    if (result.strMessage.empty()) {
        result.args = MakeMissionArgs(request);
    }
    return result;
}
