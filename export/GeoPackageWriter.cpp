#include "export/GeoPackageWriter.h"

#include <cstdio>
#include <numbers>
#include <set>

#include "engine/TileNumbering.h"
#include "export/PackFileKind.h"
#include "export/SqliteDatabase.h"

namespace {

// Half the side of the web-mercator square in metres.
constexpr double kHalfWorldMetres = 6378137.0 * std::numbers::pi;
// The service's tiles are 256 pixels square.
constexpr int kTilePixels = 256;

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

class CGeoPackageWriter final : public ITileWriter {
public:
    std::string Create(const std::string& nativePath) override {
        if (!m_db.Open(nativePath) || !m_db.Execute("PRAGMA journal_mode=MEMORY") ||
            !m_db.Execute(ApplicationIdPragma(kGeoPackageApplicationId).c_str()) ||
            !m_db.Execute(
                ("PRAGMA user_version = " + std::to_string(kGeoPackageUserVersion)).c_str()) ||
            !m_db.Execute("BEGIN") || !m_db.Execute(kGeoPackageSchema) || !AddReferenceSystems()) {
            return m_db.LastError();
        }
        m_pInsert = std::make_unique<CSqliteStatement>(
            m_db,
            "INSERT INTO tiles (zoom_level, tile_column, tile_row, tile_data) VALUES (?, ?, ?, ?)");
        return m_pInsert->IsReady() ? std::string() : m_db.LastError();
    }

    std::string Add(const CZxy& tile, const std::string& bytes) override {
        if (!m_pInsert->BindInt(1, tile.nZoom) || !m_pInsert->BindInt(2, tile.nX) ||
            !m_pInsert->BindInt(3, tile.nY) || !m_pInsert->BindBlob(4, bytes) ||
            !m_pInsert->Run()) {
            return m_db.LastError();
        }
        m_zooms.insert(tile.nZoom);
        // Tile edges in metres, from the west and the north edge of the square.
        const double dSide =
            2 * kHalfWorldMetres / static_cast<double>(TilesPerSideAtZoom(tile.nZoom));
        const CGeoRect edges{kHalfWorldMetres - static_cast<double>(tile.nY) * dSide,
                             -kHalfWorldMetres + static_cast<double>(tile.nX) * dSide,
                             kHalfWorldMetres - static_cast<double>(tile.nY + 1) * dSide,
                             -kHalfWorldMetres + static_cast<double>(tile.nX + 1) * dSide};
        m_extent = m_nTiles == 0 ? edges : m_extent.Union(edges);
        ++m_nTiles;
        return {};
    }

    std::string Finish(const CTilesetInfo& info) override {
        m_pInsert.reset();
        if (!AddContents(info) || !AddMatrices() || !m_db.Execute("COMMIT") || !m_db.Close()) {
            return m_db.LastError();
        }
        return {};
    }

    int64_t DistinctImages() const override { return m_nTiles; }
    int64_t BytesSaved() const override { return 0; }

private:
    bool AddReferenceSystems() {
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
        const CSystem systems[] = {
            {"Undefined cartesian SRS", -1, "NONE", "undefined", "undefined cartesian"},
            {"Undefined geographic SRS", 0, "NONE", "undefined", "undefined geographic"},
            {"WGS 84 geodetic", 4326, "EPSG", kWgs84Definition, "longitude/latitude, WGS 84"},
            {"WGS 84 / Pseudo-Mercator", 3857, "EPSG", kWebMercatorDefinition, "web mercator"},
        };
        for (const CSystem& s : systems) {
            if (!insert.IsReady() || !insert.BindText(1, s.name) || !insert.BindInt(2, s.nId) ||
                !insert.BindText(3, s.organization) || !insert.BindInt(4, s.nId) ||
                !insert.BindText(5, s.definition) || !insert.BindText(6, s.description) ||
                !insert.Run()) {
                return false;
            }
        }
        return true;
    }

    bool AddContents(const CTilesetInfo& info) {
        CSqliteStatement contents(
            m_db,
            "INSERT INTO gpkg_contents (table_name, data_type, identifier, description,"
            " min_x, min_y, max_x, max_y, srs_id) VALUES ('tiles', 'tiles', ?, ?, ?, ?, ?, ?,"
            " 3857)");
        CSqliteStatement set(m_db,
                             "INSERT INTO gpkg_tile_matrix_set (table_name, srs_id, min_x, min_y,"
                             " max_x, max_y) VALUES ('tiles', 3857, ?, ?, ?, ?)");
        // Doubles go in as text that SQLite turns back into the same numbers.
        const auto text = [](double d) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.17g", d);
            return std::string(buffer);
        };
        // The edges of the tiles rather than the area asked for: a reader takes the contents'
        // box for its raster's origin, and tile edges keep its pixels on the tiles' pixels.
        const CGeoRect& b = m_extent;
        return contents.IsReady() && contents.BindText(1, info.strName) &&
               contents.BindText(2, "Tiles of " + info.strName) &&
               contents.BindText(3, text(b.dWest)) && contents.BindText(4, text(b.dSouth)) &&
               contents.BindText(5, text(b.dEast)) && contents.BindText(6, text(b.dNorth)) &&
               contents.Run() && set.IsReady() && set.BindText(1, text(-kHalfWorldMetres)) &&
               set.BindText(2, text(-kHalfWorldMetres)) &&
               set.BindText(3, text(kHalfWorldMetres)) && set.BindText(4, text(kHalfWorldMetres)) &&
               set.Run();
    }

    bool AddMatrices() {
        CSqliteStatement insert(m_db,
                                "INSERT INTO gpkg_tile_matrix (table_name, zoom_level,"
                                " matrix_width, matrix_height, tile_width, tile_height,"
                                " pixel_x_size, pixel_y_size) VALUES ('tiles', ?, ?, ?, ?, ?,"
                                " ?, ?)");
        for (const int32_t nZoom : m_zooms) {
            const int64_t nSide = TilesPerSideAtZoom(nZoom);
            const double dPixel = 2 * kHalfWorldMetres / static_cast<double>(nSide * kTilePixels);
            char pixel[32];
            std::snprintf(pixel, sizeof pixel, "%.17g", dPixel);
            if (!insert.IsReady() || !insert.BindInt(1, nZoom) || !insert.BindInt(2, nSide) ||
                !insert.BindInt(3, nSide) || !insert.BindInt(4, kTilePixels) ||
                !insert.BindInt(5, kTilePixels) || !insert.BindText(6, pixel) ||
                !insert.BindText(7, pixel) || !insert.Run()) {
                return false;
            }
        }
        return true;
    }

    CSqliteDatabase m_db;
    std::unique_ptr<CSqliteStatement> m_pInsert;
    std::set<int32_t> m_zooms;
    CGeoRect m_extent;  // of every tile, in metres
    int64_t m_nTiles = 0;
};

}  // namespace

std::unique_ptr<ITileWriter> MakeGeoPackageWriter() {
    return std::make_unique<CGeoPackageWriter>();
}
