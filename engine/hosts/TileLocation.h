// Where a tile is fetched from: the URL template table and the level arithmetic of URLs (the
// file it is stored in is engine/SaveFolderLayout.h's). The table holds the compiled hosts; a run
// with other hosts carries them in its CTileHostTable. Everything else is a pure function of
// values.
#pragma once

#include <cstdint>
#include <string>

#include "engine/geometry/TileGeometry.h"
#include "engine/geometry/TileNumbering.h"
#include "engine/hosts/TileHost.h"

constexpr int32_t kTileUrlLanguages = 2;
constexpr int32_t kTileUrlServers = 4;

// Rows: language (0: the list's first entry, 1: English); columns: server 0 to 3. Each entry
// is the URL template (see CTileUrlTemplate: {x}, {y}, {z}) of the entry's compiled host. Built
// before main and never changed.
extern const wchar_t* const g_strTileUrl[kTileUrlLanguages][kTileUrlServers];

// The host a fresh build compiled in for an entry ("http://127.0.0.1:27600"); the indices must
// lie inside the table.
CTileHost DefaultTileHost(int32_t nLanguage, int32_t nServer);

// The URL template text (UTF-8) of a row (language) with this host in front of the row's own
// path and query; the language must lie inside the table.
std::string TileUrlTemplate(int32_t nLanguage, const CTileHost& host);
