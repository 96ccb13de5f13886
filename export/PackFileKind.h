// What a pack file is, from its first bytes and its SQLite application id: the one place that
// knows the marks of the formats this program reads and writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The first 16 bytes of every SQLite database file, the terminating NUL included.
inline constexpr std::string_view kSqliteFileHeader{"SQLite format 3\0", 16};
// The first bytes of a PMTiles file (version 3 follows).
inline constexpr std::string_view kPmtilesMagic = "PMTiles";

// "MPBX", the application id that marks an SQLite file as MBTiles; "GPKG" a GeoPackage.
inline constexpr int64_t kMbtilesApplicationId = 0x4d504258;
inline constexpr int64_t kGeoPackageApplicationId = 0x47504B47;

enum class EFileStart { Sqlite, Pmtiles, Other };

// The kind of a file by its first bytes; Other when it cannot be read or is shorter.
EFileStart FileStartOf(const std::filesystem::path& path);

// "PRAGMA application_id = N" for an id above.
std::string ApplicationIdPragma(int64_t nApplicationId);

// An SQLite file made as this kind of pack: it carries the application id, or a writer that
// sets none left nTables tables (and views) that szTablesQuery counts. Any other SQLite file is
// someone's data.
bool IsSqlitePackOf(const std::filesystem::path& path, int64_t nApplicationId,
                    const char* szTablesQuery, int64_t nTables);
