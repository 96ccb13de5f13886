// The check that the DownLoad command runs on the dialog's inputs before a mission starts: it
// names the first wrong input with the one message the status line shows, or gives the mission's
// arguments. Plain values in and out; no window, no thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/TileChoices.h"
#include "engine/TileGeometry.h"

// The inputs as the dialog holds them; the indexes are the lists' selections, -1 for none.
struct CDownloadRequest {
    double m_dLtLat = 0.0;
    double m_dLtLon = 0.0;
    double m_dRbLat = 0.0;
    double m_dRbLon = 0.0;
    int32_t m_nMinLevel = 0;
    int32_t m_nMaxLevel = 0;
    std::wstring m_strSaveFolder;
    uint32_t m_nTaskNo = 0;
    int32_t m_nServer = 0;
    int32_t m_nLanguage = 0;
};

// The mission's arguments in the order of its constructor. The top-left corner carries the lower
// level, the bottom-right corner the upper one.
struct CMissionArgs {
    CCoord topLeft;
    CCoord bottomRight;
    std::wstring strSavePath;
    uint32_t nWorkers = 0;
    int32_t nLanguage = 0;
    int32_t nServer = 0;
};

// Exactly one of the two is set: the message of the first failing check, or the arguments.
struct CRequestCheckResult {
    std::wstring strMessage;
    std::optional<CMissionArgs> args;
};

// The largest number of tiles one download may have: the dialog's total and progress are 32-bit.
constexpr int64_t kMaxDownloadTiles = 2147483647;
constexpr const wchar_t* kTooManyTiles = L"Too many tiles!";

// Downloads at once: a request asks for any number and gets the nearest of these bounds.
constexpr uint32_t kMinWorkers = 4;
constexpr uint32_t kMaxWorkers = 16;
constexpr uint32_t kDefaultWorkers = 16;  // what a request that names none asks for

uint32_t ClampWorkers(uint32_t nTaskNo);

CRequestCheckResult CheckDownloadRequest(const CDownloadRequest& request);
