/*
 * Writes tiles into a new GeoPackage file in web mercator. Create opens and marks the file, opens
 * a transaction, lays down the tables, registers the reference systems and prepares the tile
 * insert. Add stores each tile and records its column and row per zoom in m_extents, noting
 * whether any tile is WebP. Finish derives the contents box and one tile matrix per recorded zoom
 * from m_extents, adds the WebP extension when needed, then commits and closes.
 */
#include "export/GeoPackageWriter.h"

#include <cstdio>
#include <iterator>

#include "engine/geometry/Projection.h"
#include "engine/geometry/TileNumbering.h"
#include "export/PackFileKind.h"
#include "export/SavedTiles.h"
#include "export/SqliteDatabase.h"
#include "net/ImageFormat.h"

namespace {

// Half the side of the web-mercator square in metres.
constexpr double kHalfWorldMetres = kSphereRadiusMeters * kPi;
// Tiles are 256 pixels square unless the pack says otherwise.
constexpr int kDefaultGpkgTilePixels = 256;

constexpr char kWebMercatorDefinition[] =
    R"(PROJCS["WGS 84 / Pseudo-Mercator",GEOGCS["WGS 84",DATUM["WGS_1984",)"
    R"(SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],)"
    R"(AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],)"
    R"(UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4326"]],)"
    R"(PROJECTION["Mercator_1SP"],PARAMETER["central_meridian",0],)"
    R"(PARAMETER["scale_factor",1],PARAMETER["false_easting",0],)"
    R"(PARAMETER["false_northing",0],UNIT["metre",1,AUTHORITY["EPSG","9001"]],)"
    R"(AXIS["Easting",EAST],AXIS["Northing",NORTH],AUTHORITY["EPSG","3857"]])";

constexpr char kWgs84Definition[] =
    R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,)"
    R"(AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,)"
    R"(AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,)"
    R"(AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4326"]])";

// Create runs all of this in one Execute. The tile table is unique on zoom, column and row, so
// adding the same tile twice fails that Add.
constexpr char kGeoPackageSchema[] =
    "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY,"
    " organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL,"
    " definition TEXT NOT NULL, description TEXT);"
    "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY,"
    " data_type TEXT NOT NULL, identifier TEXT UNIQUE, description TEXT DEFAULT '',"
    " last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),"
    " min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER,"
    " CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));"
    "CREATE TABLE gpkg_tile_matrix_set (table_name TEXT NOT NULL PRIMARY KEY,"
    " srs_id INTEGER NOT NULL, min_x DOUBLE NOT NULL, min_y DOUBLE NOT NULL,"
    " max_x DOUBLE NOT NULL, max_y DOUBLE NOT NULL,"
    " CONSTRAINT fk_gtms_table_name FOREIGN KEY (table_name) REFERENCES"
    " gpkg_contents(table_name),"
    " CONSTRAINT fk_gtms_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id));"
    "CREATE TABLE gpkg_tile_matrix (table_name TEXT NOT NULL, zoom_level INTEGER NOT NULL,"
    " matrix_width INTEGER NOT NULL, matrix_height INTEGER NOT NULL,"
    " tile_width INTEGER NOT NULL, tile_height INTEGER NOT NULL,"
    " pixel_x_size DOUBLE NOT NULL, pixel_y_size DOUBLE NOT NULL,"
    " CONSTRAINT pk_ttm PRIMARY KEY (table_name, zoom_level),"
    " CONSTRAINT fk_tmm_table_name FOREIGN KEY (table_name) REFERENCES"
    " gpkg_contents(table_name));"
    "CREATE TABLE tiles (id INTEGER PRIMARY KEY AUTOINCREMENT, zoom_level INTEGER NOT NULL,"
    " tile_column INTEGER NOT NULL, tile_row INTEGER NOT NULL, tile_data BLOB NOT NULL,"
    " UNIQUE (zoom_level, tile_column, tile_row));";

// The table and the row that register WebP tiles (the extension of GeoPackage's annex for WebP
// tiles); readers that know only PNG and JPEG tiles learn from it what they are missing.
constexpr char kExtensionsSchema[] =
    "CREATE TABLE IF NOT EXISTS gpkg_extensions (table_name TEXT, column_name TEXT,"
    " extension_name TEXT NOT NULL, definition TEXT NOT NULL, scope TEXT NOT NULL,"
    " CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name));"
    "INSERT INTO gpkg_extensions (table_name, column_name, extension_name, definition, scope)"
    " VALUES ('tiles', 'tile_data', 'gpkg_webp',"
    " 'http://www.geopackage.org/spec/#extension_tiles_webp', 'read-write')";

// Doubles go in as text that SQLite turns back into the same numbers.
std::string NumberText(double d) {
    // %.17g prints enough significant digits for any double to read back unchanged.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    return buffer;
}

class CGeoPackageWriter final : public ITileWriter {
public:
    CStatus Create(const std::filesystem::path& path) override {
        CStatus status = m_db.Open(path);
        if (status) {
            // The journal mode, the GeoPackage application id and user version, BEGIN and the
            // schema go in one batch; the transaction stays open until Finish commits it.
            status = m_db.Execute(
                "PRAGMA journal_mode=MEMORY;" + ApplicationIdPragma(kGeoPackageApplicationId) +
                ";PRAGMA user_version = " + std::to_string(kGeoPackageUserVersion) + ";BEGIN;" +
                kGeoPackageSchema);
        }
        if (status) {
            status = AddReferenceSystems();
        }
        if (!status) {
            return status;
        }
        // The insert is prepared only after the schema exists, since it names the tiles table.
        m_pInsert = std::make_unique<CSqliteStatement>(
            m_db,
            "INSERT INTO tiles (zoom_level, tile_column, tile_row, tile_data) VALUES (?, ?, ?, ?)");
        return m_pInsert->Prepared();
    }

    CStatus Add(const CZxy& tile, const std::string& bytes) override {
        // tile.nY goes in unchanged, unlike the MBTiles writers, which flip it.
        const CStatus status = m_pInsert->Run(tile.nZoom, tile.nX, tile.nY, CSqliteBlob{bytes});
        if (!status) {
            return status;
        }
        // Only tiles that went in reach the extents, so a failed insert never widens the box or
        // adds a matrix.
        AddToExtents(m_extents, {static_cast<int32_t>(tile.nX), static_cast<int32_t>(tile.nY),
                                 LevelOfZoom(tile.nZoom)});
        // Once a WebP tile is seen the flag stays set; the format is read from the bytes, not from
        // the pack's format name.
        m_bWebp = m_bWebp || DetectImageFormat(bytes) == EImageFormat::Webp;
        ++m_nTiles;
        return COk{};
    }

    CStatus Finish(const CTilesetInfo& info) override {
        m_pInsert.reset();
        CStatus status = AddContents(info);
        if (status) {
            // A tile size of zero or less in info falls back to 256 pixels.
            status = AddMatrices(info.nTileSize > 0 ? info.nTileSize : kDefaultGpkgTilePixels);
        }
        // The extension is written only when a WebP tile went in, so a file of PNG and JPEG tiles
        // has no gpkg_extensions table.
        if (status && m_bWebp) {
            status = m_db.Execute(kExtensionsSchema);
        }
        if (status) {
            status = m_db.Execute("COMMIT");
        }
        return status ? m_db.Close() : status;
    }

    // No image is shared here, so each stored tile counts as its own image and nothing is saved.
    int64_t DistinctImages() const override { return m_nTiles; }
    int64_t BytesSaved() const override { return 0; }

private:
    CStatus AddReferenceSystems() {
        CSqliteStatement insert(m_db,
                                "INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization,"
                                " organization_coordsys_id, definition, description)"
                                " VALUES (?, ?, ?, ?, ?, ?)");
        struct CSystem {
            const char* name;
            int64_t nId;
            const char* organization;
            const char* definition;
            const char* description;
        };
        // The two undefined systems, ids -1 and 0, and WGS 84 come before web mercator, which the
        // contents and matrix set rows name by 3857.
        const CSystem systems[] = {
            {"Undefined cartesian SRS", -1, "NONE", "undefined", "undefined cartesian"},
            {"Undefined geographic SRS", 0, "NONE", "undefined", "undefined geographic"},
            {"WGS 84 geodetic", 4326, "EPSG", kWgs84Definition, "longitude/latitude, WGS 84"},
            {"WGS 84 / Pseudo-Mercator", 3857, "EPSG", kWebMercatorDefinition, "web mercator"},
        };
        CStatus status = COk{};
        // The loop stops at the first failed insert and returns its status.
        for (size_t i = 0; status && i < std::size(systems); ++i) {
            const CSystem& s = systems[i];
            status = insert.Run(s.name, s.nId, s.organization, s.nId, s.definition, s.description);
        }
        return status;
    }

    CStatus AddContents(const CTilesetInfo& info) {
        CSqliteStatement contents(
            m_db,
            "INSERT INTO gpkg_contents (table_name, data_type, identifier, description,"
            " min_x, min_y, max_x, max_y, srs_id) VALUES ('tiles', 'tiles', ?, ?, ?, ?, ?, ?,"
            " 3857)");
        // Both statements are prepared before either runs. The contents row goes in first because
        // the matrix set row refers to it by table name.
        CSqliteStatement set(m_db,
                             "INSERT INTO gpkg_tile_matrix_set (table_name, srs_id, min_x, min_y,"
                             " max_x, max_y) VALUES ('tiles', 3857, ?, ?, ?, ?)");
        const CGeoRect b = FinestTilesBox();
        // An empty description becomes "Tiles of " followed by the name, so a pack named Alps gets
        // "Tiles of Alps".
        const std::string description =
            info.strDescription.empty() ? "Tiles of " + info.strName : info.strDescription;
        const CStatus status =
            contents.Run(info.strName, description, NumberText(b.dWest), NumberText(b.dSouth),
                         NumberText(b.dEast), NumberText(b.dNorth));
        if (!status) {
            return status;
        }
        const std::string half = NumberText(kHalfWorldMetres);
        const std::string minusHalf = NumberText(-kHalfWorldMetres);
        // The matrix set spans the whole square, from -kHalfWorldMetres to kHalfWorldMetres on
        // both axes, so every zoom's matrix starts at the same corner.
        return set.Run(minusHalf, minusHalf, half, half);
    }

    // The edges of the tiles of the highest zoom, in metres, rather than the area asked for or
    // the tiles of every zoom: a reader takes the contents' box for its raster's extent, and the
    // finest tiles' edges keep its pixels on the tiles' pixels without widening the raster to
    // what a coarse zoom covers (the whole world, once zoom 0 is packed).
    CGeoRect FinestTilesBox() const {
        // With no tiles added, the box is a default rectangle.
        if (m_extents.empty()) {
            return {};
        }
        const auto& [nLevel, e] = *m_extents.begin();  // the lowest level, the highest zoom
        // dSide is one tile's width in metres at that zoom.
        const double dSide =
            2 * kHalfWorldMetres / static_cast<double>(TilesPerSideAtZoom(ZoomOfLevel(nLevel)));
        // Rows count from the north edge and columns from the west edge, and the far edges use max
        // + 1 to take in the last tile. With 4 tiles per side, dSide is kHalfWorldMetres / 2, and
        // a lone tile at column 1, row 0 gives north kHalfWorldMetres, west -kHalfWorldMetres / 2,
        // south kHalfWorldMetres / 2 and east 0.
        return {kHalfWorldMetres - static_cast<double>(e.nMinY) * dSide,
                -kHalfWorldMetres + static_cast<double>(e.nMinX) * dSide,
                kHalfWorldMetres - static_cast<double>(e.nMaxY + 1) * dSide,
                -kHalfWorldMetres + static_cast<double>(e.nMaxX + 1) * dSide};
    }

    CStatus AddMatrices(int nTilePixels) {
        CSqliteStatement insert(m_db,
                                "INSERT INTO gpkg_tile_matrix (table_name, zoom_level,"
                                " matrix_width, matrix_height, tile_width, tile_height,"
                                " pixel_x_size, pixel_y_size) VALUES ('tiles', ?, ?, ?, ?, ?,"
                                " ?, ?)");
        CStatus status = COk{};
        // One matrix per zoom that received tiles, in level order; zooms with no tiles get no row.
        for (auto it = m_extents.begin(); status && it != m_extents.end(); ++it) {
            const int32_t nZoom = ZoomOfLevel(it->first);
            // The matrix is the full grid of its zoom, not just the tiles present, so its width
            // and height both equal the tiles per side.
            const int64_t nSide = TilesPerSideAtZoom(nZoom);
            const std::string pixel =
                NumberText(2 * kHalfWorldMetres / static_cast<double>(nSide * nTilePixels));
            status = insert.Run(nZoom, nSide, nSide, nTilePixels, nTilePixels, pixel, pixel);
        }
        return status;
    }

    CSqliteDatabase m_db;
    std::unique_ptr<CSqliteStatement> m_pInsert;
    // Filled by Add and read by Finish; its first entry is the highest zoom.
    CSavedExtents m_extents;  // the tiles of each zoom, by level
    bool m_bWebp = false;     // a WebP tile went in
    int64_t m_nTiles = 0;
};

}  // namespace

std::unique_ptr<ITileWriter> MakeGeoPackageWriter() {
    return std::make_unique<CGeoPackageWriter>();
}
