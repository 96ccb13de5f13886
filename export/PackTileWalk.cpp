/*
 * Reads the tiles and checks the structure of a pack file, choosing the reader by the file's first
 * bytes (FileStartOf), not by its extension. MBTiles and GeoPackage files are read through one SQL
 * query over the tile table that SqliteTileTableOf picks. PMTiles files are read through
 * CPmtilesWalk, which owns a read-only descriptor, decodes the header from the first 16 KiB, and
 * then walks the root and leaf directories recursively. As it walks, the object keeps the end of
 * the last run so that it can note entries out of order. The same walk serves both
 * WalkPmtilesTiles, which hands each tile's bytes to the caller, and PmtilesProblems, which adds
 * its own count checks to the problems the walk collected.
 */
#include "export/PackTileWalk.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <unordered_set>

#include "engine/geometry/TileNumbering.h"
#include "export/PackFileKind.h"
#include "export/PmtilesFormat.h"
#include "export/SqliteDatabase.h"
#include "platform/Utf8.h"

namespace {

namespace fs = std::filesystem;

// A level of this program's range for a zoom; nullopt for any other zoom.
std::optional<int32_t> LevelInRange(int64_t nZoom) {
    // Negative zooms and zooms past the zoom of kFinestLevel give nullopt, so every walk and count
    // silently skips rows and tile ids outside the program's levels.
    if (nZoom < 0 || nZoom > ZoomOfLevel(kFinestLevel)) {
        return std::nullopt;
    }
    return LevelOfZoom(static_cast<int32_t>(nZoom));
}

// The result of every walk whose visit answered false; it is marked Interrupted, unlike the plain
// failures of files that cannot be read.
CStatus Stopped(const fs::path& pack) {
    return CStatus::Failure("The walk of " + Utf8OfPath(pack) + " stopped", EFailure::Interrupted);
}

// The open's own reason is replaced by a message that names the path.
CStatus OpenSqlite(CSqliteDatabase& db, const fs::path& pack) {
    const CStatus opened = db.OpenReadOnly(pack);
    return opened ? opened : CStatus::Failure("Cannot open " + Utf8OfPath(pack));
}

// Reads every row of the tile table in one query, stepping until Step reports no further row. A
// step error fails the whole walk, while rows of an unknown zoom or outside the zoom's grid are
// skipped without a word.
CStatus WalkSqliteTiles(const fs::path& pack,
                        const std::function<bool(const CTileIndex&, std::string_view)>& visit) {
    CSqliteDatabase db;
    if (CStatus opened = OpenSqlite(db, pack); !opened) {
        return opened;
    }
    const CSqliteTileTable table = SqliteTileTableOf(db);
    CSqliteStatement query(
        db, "SELECT zoom_level, tile_column, tile_row, tile_data FROM " + table.strQuotedName);
    for (;;) {
        const CResult<bool> row = query.Step();
        if (!row) {
            return CStatus::Failure(Utf8OfPath(pack) + ": " + row.Reason());
        }
        if (!*row) {
            return COk{};
        }
        const int64_t nZoom = query.ColumnInt(0);
        const int64_t nX = query.ColumnInt(1);
        int64_t nY = query.ColumnInt(2);
        const std::optional<int32_t> nLevel = LevelInRange(nZoom);
        // The grid check runs on the row as it is stored, before any flip, so a row outside the
        // grid never reaches FlippedRow or the int32 casts below.
        if (!nLevel || !IsInsideGrid(static_cast<int32_t>(nZoom), nX, nY)) {
            continue;
        }
        if (table.bRowsFromSouth) {
            nY = FlippedRow(static_cast<int32_t>(nZoom), nY);
        }
        const std::string bytes = query.ColumnBlob(3);
        if (!visit(CTileIndex{static_cast<int32_t>(nX), static_cast<int32_t>(nY), *nLevel},
                   bytes)) {
            query.Reset();
            return Stopped(pack);
        }
    }
}

// A PMTiles file read through its directories, each entry handed to the caller with its tiles'
// bytes on demand.
class CPmtilesWalk {
public:
    // A failed open leaves m_fd at -1; only Open reports it, so Open must succeed before Walk or
    // Read is used.
    explicit CPmtilesWalk(const fs::path& pack) : m_pack(pack) {
        m_fd = ::open(pack.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~CPmtilesWalk() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // The object owns the descriptor and the destructor closes it, so a copy would close it twice.
    CPmtilesWalk(const CPmtilesWalk&) = delete;
    CPmtilesWalk& operator=(const CPmtilesWalk&) = delete;

    // The header and root directory; fails when the file does not start as a PMTiles file.
    CStatus Open() {
        // Reads 16 KiB at once, since the header and root must lie there. A file shorter than 127
        // bytes, or a failed read, leaves too few bytes, and DecodePmtilesHeader rejects them.
        const std::string start = Read(0, kPmtilesRootLimit);
        const std::optional<CPmtilesHeader> header = DecodePmtilesHeader(start);
        if (m_fd < 0 || !header) {
            return CStatus::Failure("The file " + Utf8OfPath(m_pack) +
                                    " is not a PMTiles file of version 3 with uncompressed or "
                                    "gzip-compressed directories");
        }
        m_header = *header;
        return COk{};
    }

    const CPmtilesHeader& Header() const { return m_header; }

    // Calls onTiles for each run of tiles, in the directories' order, and notes the problems of
    // the directories met on the way. onTiles answers false to stop.
    bool Walk(const std::function<bool(const CPmtilesEntry&)>& onTiles) {
        // m_bAny and m_nNextId carry over between calls, so each object is walked only once here;
        // a second Walk would report the first entry as out of order.
        return WalkDirectory(m_header.nRootOffset, m_header.nRootLength, "the root directory", 0,
                             onTiles);
    }

    // A failed or empty pread gives an empty string, and a short read gives the bytes it got. No
    // error is raised, so damage only shows up as bytes that fail to decode.
    std::string Read(uint64_t nOffset, uint64_t nLength) const {
        std::string bytes(nLength, '\0');
        const ssize_t nRead =
            m_fd < 0 ? -1 : ::pread(m_fd, bytes.data(), nLength, static_cast<off_t>(nOffset));
        bytes.resize(nRead > 0 ? static_cast<size_t>(nRead) : 0);
        return bytes;
    }

    // Returned by reference so that PmtilesProblems can append its own lines after the walk's.
    std::vector<std::string>& Problems() { return m_problems; }

private:
    // The root is depth 0 and the check nDepth + 1 >= kMaxDepth refuses a leaf at depth 4. At most
    // three levels of leaves are followed, which bounds the recursion even for directories that
    // point into each other.
    static constexpr int kMaxDepth = 4;

    bool WalkDirectory(uint64_t nOffset, uint64_t nLength, const std::string& strWhat, int nDepth,
                       const std::function<bool(const CPmtilesEntry&)>& onTiles) {
        const std::optional<std::vector<CPmtilesEntry>> entries =
            DecodePmtilesDirectory(Read(nOffset, nLength), m_header.eInternalCompression);
        // An unreadable directory is noted and the walk goes on (true), so one bad leaf does not
        // hide the tiles of its siblings.
        if (!entries) {
            m_problems.push_back(strWhat + " does not read as a directory");
            return true;
        }
        for (const CPmtilesEntry& entry : *entries) {
            // m_nNextId is the first id after the previous run; an entry starting before it is
            // noted but still visited.
            if (m_bAny && entry.nTileId < m_nNextId) {
                m_problems.push_back(strWhat + ": tile id " + std::to_string(entry.nTileId) +
                                     " out of order");
            }
            if (entry.nRunLength == 0) {
                if (nDepth + 1 >= kMaxDepth ||
                    entry.nOffset + entry.nLength > m_header.nLeavesLength) {
                    m_problems.push_back(strWhat + ": a leaf directory outside the leaves");
                    continue;
                }
                if (!WalkDirectory(m_header.nLeavesOffset + entry.nOffset, entry.nLength,
                                   "a leaf directory", nDepth + 1, onTiles)) {
                    return false;
                }
                continue;
            }
            m_bAny = true;
            // A run at id 10 of length 3 covers ids 10 to 12, so the next entry must start at 13
            // or later.
            m_nNextId = entry.nTileId + entry.nRunLength;
            if (!onTiles(entry)) {
                return false;
            }
        }
        return true;
    }

    const fs::path m_pack;
    int m_fd = -1;
    CPmtilesHeader m_header;
    std::vector<std::string> m_problems;
    bool m_bAny = false;
    uint64_t m_nNextId = 0;
};

// Each run's content is read once from the data section and handed to visit for every tile of the
// run. Ids past zoom 26 or outside the program's levels are skipped. Problems noted by the walk
// are dropped here, so damaged directories do not fail the walk; only a stop does.
CStatus WalkPmtilesTiles(const fs::path& pack,
                         const std::function<bool(const CTileIndex&, std::string_view)>& visit) {
    CPmtilesWalk walk(pack);
    if (CStatus opened = walk.Open(); !opened) {
        return opened;
    }
    const bool bWhole = walk.Walk([&](const CPmtilesEntry& entry) {
        const std::string bytes =
            walk.Read(walk.Header().nDataOffset + entry.nOffset, entry.nLength);
        for (uint64_t i = 0; i < entry.nRunLength; ++i) {
            const std::optional<CPmtilesTile> tile = PmtilesTileOfId(entry.nTileId + i);
            const std::optional<int32_t> nLevel =
                tile ? LevelInRange(tile->nZoom) : std::optional<int32_t>();
            if (!nLevel) {
                continue;
            }
            if (!visit(CTileIndex{static_cast<int32_t>(tile->nX), static_cast<int32_t>(tile->nY),
                                  *nLevel},
                       bytes)) {
                return false;
            }
        }
        return true;
    });
    // Walk returns false only when a callback returned false, which means visit asked to stop.
    return bWhole ? CStatus(COk{}) : Stopped(pack);
}

// Gathers problems from the header and from the directory walk; a file that fails to open yields
// just the open's reason.
std::vector<std::string> PmtilesProblems(const fs::path& pack) {
    CPmtilesWalk walk(pack);
    if (CStatus opened = walk.Open(); !opened) {
        return {opened.Reason()};
    }
    const CPmtilesHeader& header = walk.Header();
    uint64_t nAddressed = 0;
    uint64_t nEntries = 0;
    uint64_t nClusterEnd = 0;  // where the next new content starts in a clustered file
    bool bClustered = true;
    std::unordered_set<uint64_t> offsets;
    std::vector<std::string>& problems = walk.Problems();
    walk.Walk([&](const CPmtilesEntry& entry) {
        nAddressed += entry.nRunLength;
        ++nEntries;
        if (entry.nOffset + entry.nLength > header.nDataLength) {
            problems.push_back("tile id " + std::to_string(entry.nTileId) +
                               ": its bytes lie past the data section");
        }
        // Each content counts once, by its offset. A content seen for the first time must start
        // where the previous new content ended, while repeats of an earlier offset may appear
        // anywhere. For example, offsets 0 (length 10), 10, 0 keep the file clustered, but 0
        // (length 10) followed by 20 does not.
        if (offsets.insert(entry.nOffset).second) {
            bClustered = bClustered && entry.nOffset == nClusterEnd;
            nClusterEnd = entry.nOffset + entry.nLength;
        }
        return true;
    });
    const auto count = [&](const char* szWhat, uint64_t nHeader, uint64_t nFound) {
        if (nHeader != nFound) {
            problems.push_back(std::string("the header counts ") + std::to_string(nHeader) + " " +
                               szWhat + ", the directories " + std::to_string(nFound));
        }
    };
    count("addressed tiles", header.nAddressedTiles, nAddressed);
    count("tile entries", header.nEntries, nEntries);
    count("tile contents", header.nContents, offsets.size());
    // Clustering is checked only when the header claims it; an unclustered header over ordered
    // bytes is no problem.
    if (header.bClustered && !bClustered) {
        problems.push_back("the header says clustered, but the tiles' bytes are not in tile order");
    }
    return problems;
}

std::vector<std::string> SqliteProblems(const fs::path& pack) {
    CSqliteDatabase db;
    if (CStatus opened = OpenSqlite(db, pack); !opened) {
        return {opened.Reason()};
    }
    // A sound database gives the single row "ok"; otherwise each row describes one problem, and
    // each is listed.
    CSqliteStatement check(db, "PRAGMA integrity_check");
    std::vector<std::string> problems;
    for (;;) {
        const CResult<bool> row = check.Step();
        if (!row) {
            problems.push_back("SQLite's integrity check failed: " + row.Reason());
            break;
        }
        if (!*row) {
            break;
        }
        const std::string line = check.ColumnText(0);
        if (line != "ok") {
            problems.push_back("SQLite's integrity check: " + line);
        }
    }
    return problems;
}

}  // namespace

// Uses the first table that gpkg_contents lists as holding tiles, by name. When that query finds
// no row or fails, as in an MBTiles file that has no gpkg_contents, the result falls back to
// MBTiles' table "tiles".
CSqliteTileTable SqliteTileTableOf(CSqliteDatabase& db) {
    std::string table;
    {
        CSqliteStatement contents(db,
                                  "SELECT table_name FROM gpkg_contents WHERE data_type = 'tiles'"
                                  " ORDER BY table_name LIMIT 1");
        const CResult<bool> row = contents.Step();
        if (row && *row) {
            table = contents.ColumnText(0);
        }
    }
    if (table.empty()) {
        return CSqliteTileTable{"tiles", "\"tiles\"", true, "MBTiles file"};
    }
    std::string quoted = "\"";
    // Quotes inside the name are doubled for SQL, so a"b becomes "a""b".
    for (const char c : table) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return CSqliteTileTable{table, quoted + "\"", false, "GeoPackage"};
}

CStatus WalkPackTiles(const fs::path& pack,
                      const std::function<bool(const CTileIndex&, std::string_view)>& visit) {
    switch (FileStartOf(pack)) {
        case EFileStart::Pmtiles:
            return WalkPmtilesTiles(pack, visit);
        case EFileStart::Sqlite:
            return WalkSqliteTiles(pack, visit);
        case EFileStart::Other:
            break;
    }
    return CStatus::Failure("The file " + Utf8OfPath(pack) +
                            " is not an MBTiles, GeoPackage or PMTiles file");
}

// For SQLite files, counts each zoom with GROUP BY without reading any tile bytes. Note that this
// counts every row of an in-range zoom, without the grid check that the walk applies. Any other
// file is counted by walking it, and a file that is neither fails inside WalkPackTiles.
CResult<std::map<int32_t, int64_t>> PackLevelCounts(const fs::path& pack) {
    using CCounts = CResult<std::map<int32_t, int64_t>>;
    std::map<int32_t, int64_t> counts;
    if (FileStartOf(pack) == EFileStart::Sqlite) {
        CSqliteDatabase db;
        if (CStatus opened = OpenSqlite(db, pack); !opened) {
            return CCounts::Failure(opened.Reason());
        }
        CSqliteStatement query(db, "SELECT zoom_level, count(*) FROM " +
                                       SqliteTileTableOf(db).strQuotedName +
                                       " GROUP BY zoom_level");
        for (;;) {
            const CResult<bool> row = query.Step();
            if (!row) {
                return CCounts::Failure(Utf8OfPath(pack) + ": " + row.Reason());
            }
            if (!*row) {
                return counts;
            }
            if (const std::optional<int32_t> nLevel = LevelInRange(query.ColumnInt(0))) {
                // += adds up all the zooms that LevelInRange maps to one level.
                counts[*nLevel] += query.ColumnInt(1);
            }
        }
    }
    const CStatus walked = WalkPackTiles(pack, [&counts](const CTileIndex& tile, std::string_view) {
        ++counts[tile.m_nLevel];
        return true;
    });
    if (!walked) {
        return CCounts::Failure(walked.Reason());
    }
    return counts;
}

std::vector<std::string> PackStructureProblems(const fs::path& pack) {
    switch (FileStartOf(pack)) {
        case EFileStart::Pmtiles:
            return PmtilesProblems(pack);
        case EFileStart::Sqlite:
            return SqliteProblems(pack);
        case EFileStart::Other:
            break;
    }
    return {"The file " + Utf8OfPath(pack) + " is not an MBTiles, GeoPackage or PMTiles file"};
}
