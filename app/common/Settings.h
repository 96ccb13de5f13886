// The settings file that remembers the dialog's last inputs between runs: eleven keys in the
// section "DownLoadCfg" of an INI file in the working directory. Plain values in and out, so
// the file form is exercised without a window.
#pragma once

#include <cstdint>
#include <string>

#include "app/common/DownloadRequestCheck.h"

// Relative on purpose: each working directory keeps its own settings.
inline constexpr const wchar_t* g_szSettingsPath = L"./DownLoadCfg.ini";

// The dialog's bound values and its two list selections, as stored. The initial values are
// what a missing file or key gives; a stored list index outside the list selects nothing.
struct CSettingsValues {
    double m_dLtLon = 0.0;
    double m_dLtLat = 0.0;
    double m_dRbLon = 0.0;
    double m_dRbLat = 0.0;
    int32_t m_nMinLevel = -2;
    int32_t m_nMaxLevel = 17;
    int32_t m_nServer = 0;    // map-server list selection, NO_SELECTION for none
    int32_t m_nLanguage = 0;  // language list selection, NO_SELECTION for none
    std::wstring m_strSaveFolder;
    uint32_t m_nTaskNo = kDefaultWorkers;  // as stored: not clamped to the accepted bounds
    bool m_bSkipSaved = false;             // "Skip saved tiles"; any stored number but 0 means on
};

// Reads every key, each falling back to its default; never fails. Coordinates are read from at
// most 19 characters of their text, the save folder from at most 259.
CSettingsValues LoadSettings(const std::wstring& path = g_szSettingsPath);

// Writes the keys in their fixed order, SkipSaved after the ten older ones. A key the file refuses
// (a save folder holding a line break) or a file that cannot be replaced is left as it was; the
// result says whether every key was written.
bool SaveSettings(const CSettingsValues& values, const std::wstring& path = g_szSettingsPath);

// The download request the stored values make: the window starts from it and replaces what its
// controls hold, the command fills what its arguments leave out.
CDownloadRequest RequestFromSettings(const CSettingsValues& values);
