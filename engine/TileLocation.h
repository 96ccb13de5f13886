// Where a tile lives: the URL it is fetched from (the template table) and the file it is stored
// in (the folder tree under the save folder). The table's hosts are the compiled defaults until
// a deployment's tile-host file replaces them at start; the rest are pure functions of values.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/TileGeometry.h"
#include "engine/TileHost.h"

constexpr int32_t kTileUrlLanguages = 2;
constexpr int32_t kTileUrlServers = 4;

// Rows: language (0: the list's first entry, 1: English); columns: server 0 to 3. Each entry
// is a complete URL whose three "%d" take the column x, the row y and the zoom z in order. An
// entry's text lives as long as the process, so a worker may keep using a template it read
// while the entry is being replaced.
extern std::atomic<const wchar_t*> g_strTileUrl[kTileUrlLanguages][kTileUrlServers];

// The template of a language and a server; null for indices outside the table.
const wchar_t* FindTileUrlTemplate(int32_t nLanguage, int32_t nServer);

// The host a fresh build compiled in for an entry ("http://127.0.0.1:27600"); the indices must
// lie inside the table.
CTileHost DefaultTileHost(int32_t nLanguage, int32_t nServer);

// Builds the entry's template with this host in front of the entry's own path and query. Any
// thread; requests built afterwards use it. False, changing nothing, for indices outside.
bool SetTileHost(int32_t nLanguage, int32_t nServer, const CTileHost& host);

// Every entry back to its compiled default.
void ResetTileHosts();

// The template with its "%d" placeholders filled with x, y and z in decimal.
std::wstring FormatTileUrl(const wchar_t* pszTemplate, int32_t x, int32_t y, int32_t z);

// The service's zoom of a level: 17 - level.
constexpr int32_t ZoomOfLevel(int32_t nLevel) {
    return 17 - nLevel;
}

// Columns (and rows) of a level's grid: 2^(17 - level), one at level 17. Levels -2 to 17.
constexpr int64_t TilesPerSide(int32_t nLevel) {
    return int64_t{1} << ZoomOfLevel(nLevel);
}

// <save>/tiles/<L>/<X1>/<X0>/<Y1>, X1 = (x >> 10) % 1024, X0 = x % 1024, Y1 = (y >> 10) % 1024.
// The save folder is kept as given except that '\' separators become '/'.
std::wstring TileFolderPath(const std::wstring& strSavePath, const CTileIndex& tile);

// <folder>/<Y0>.png, Y0 = y % 1024.
std::wstring TileFilePath(const std::wstring& strFolder, const CTileIndex& tile);
