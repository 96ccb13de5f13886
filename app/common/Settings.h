// The settings file that remembers the dialog's last request between runs: eleven keys (and,
// once they were set, the connection cap, the refresh age and the area file) in the section
// "DownLoadCfg" of an INI file in the working
// directory. A request in and out, so the file form is exercised without a window.
#pragma once

#include <filesystem>
#include <string>

#include "app/common/DownloadRequest.h"
#include "platform/Profile.h"
#include "platform/Result.h"

// Relative on purpose: each working directory keeps its own settings.
inline constexpr const wchar_t* g_szSettingsPath = L"./DownLoadCfg.ini";

// The whole file, read once for both of its readers: LoadSettings and ReadTileHostFile. A file
// that cannot be read reads as an empty one.
CProfileFile ReadSettingsFile(const std::wstring& path = g_szSettingsPath);

// Every key falls back to its default (the request's initial value), so this never fails.
// Coordinates are read from at most 19 characters of their text, the save folder from at most
// 259; a stored list index outside the list selects nothing, and the task count is kept as
// stored, unclamped, and so is Connections.
CDownloadRequest LoadSettings(const CProfileFile& file);
CDownloadRequest LoadSettings(const std::wstring& path = g_szSettingsPath);

// What the window opens on while no request was kept: a city's area over levels 3 to 7 (zooms 14
// to 10, 499 tiles), saved into orvelle-tiles in the given home folder. The one home of these
// defaults.
CDownloadRequest FirstStartRequest(const std::filesystem::path& homeFolder);
// True when the file holds a kept request (any key of its section), false for a missing file or
// one with only other sections.
bool HoldsRequest(const CProfileFile& file);

// The longest refresh age a settings file or the window gives, in days.
constexpr int32_t kMaxRefreshDays = 36500;
// The one range of a refresh age, for the settings file and --refresh-older-than: from 0 (every
// saved tile) to kMaxRefreshDays days, in seconds.
constexpr bool IsRefreshAge(int64_t nSeconds) {
    return nSeconds >= 0 && nSeconds <= int64_t{kMaxRefreshDays} * kSecondsPerDay;
}
// What the window offers before a refresh was ever chosen.
constexpr int32_t kDefaultRefreshDays = 30;

// Why the file's RefreshDays is refused, naming the key and value: a value that is not whole
// days in IsRefreshAge's range, or -1 (no refresh). LoadSettings reads such a value as no
// refresh; a command must not run on without a word. Fine without the key.
CStatus RefreshDaysRefusal(const CProfileFile& file);

// Writes the keys in their fixed order, SkipSaved after the ten older ones, then Connections,
// RefreshDays (-1: no refresh) and AreaFile once each was set, replacing the file once. A key the
// file refuses (a save folder holding a line break) is left as it was while the others are
// written; the failure names it, as it does a file that cannot be replaced.
CStatus SaveSettings(const CDownloadRequest& request, const std::wstring& path = g_szSettingsPath);
