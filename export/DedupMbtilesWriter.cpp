#include "export/DedupMbtilesWriter.h"

#include <sqlite3.h>

#include <cstdio>
#include <unordered_map>

#include "engine/TileNumbering.h"
#include "export/ContentHash.h"
#include "export/PackFileKind.h"
#include "export/SqliteDatabase.h"
#include "export/TileBounds.h"

namespace {

constexpr char kDedupSchema[] =
    "CREATE TABLE metadata (name TEXT, value TEXT);"
    "CREATE UNIQUE INDEX metadata_name ON metadata (name);"
    "CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_id TEXT);"
    "CREATE UNIQUE INDEX map_tile_index ON map (zoom_level, tile_column, tile_row);"
    "CREATE TABLE images (tile_data BLOB, tile_id TEXT);"
    "CREATE UNIQUE INDEX images_tile_id ON images (tile_id);"
    "CREATE VIEW tiles AS SELECT map.zoom_level AS zoom_level, map.tile_column AS tile_column,"
    " map.tile_row AS tile_row, images.tile_data AS tile_data FROM map"
    " JOIN images ON images.tile_id = map.tile_id;";

class CDedupMbtilesWriter final : public ITileWriter {
public:
    std::string Create(const std::string& nativePath) override {
        if (!m_db.Open(nativePath) || !m_db.Execute("PRAGMA journal_mode=MEMORY") ||
            !m_db.Execute(ApplicationIdPragma(kMbtilesApplicationId).c_str()) ||
            !m_db.Execute("BEGIN") || !m_db.Execute(kDedupSchema)) {
            return m_db.LastError();
        }
        m_pMap = std::make_unique<CSqliteStatement>(
            m_db,
            "INSERT INTO map (zoom_level, tile_column, tile_row, tile_id) VALUES (?, ?, ?, ?)");
        m_pImage = std::make_unique<CSqliteStatement>(
            m_db, "INSERT INTO images (tile_data, tile_id) VALUES (?, ?)");
        return m_pMap->IsReady() && m_pImage->IsReady() ? std::string() : m_db.LastError();
    }

    std::string Add(const CZxy& tile, const std::string& bytes) override {
        const std::string id = ImageId(bytes);
        if (id.empty()) {
            return m_db.LastError();
        }
        const int64_t nTmsRow = FlippedRow(tile.nZoom, tile.nY);
        if (!m_pMap->BindInt(1, tile.nZoom) || !m_pMap->BindInt(2, tile.nX) ||
            !m_pMap->BindInt(3, nTmsRow) || !m_pMap->BindText(4, id) || !m_pMap->Run()) {
            return m_db.LastError();
        }
        return {};
    }

    std::string Finish(const CTilesetInfo& info) override {
        m_pMap.reset();
        m_pImage.reset();
        return WriteMetadata(info) && m_db.Execute("COMMIT") && m_db.Close() ? std::string()
                                                                             : m_db.LastError();
    }

    int64_t DistinctImages() const override { return m_nImages; }
    int64_t BytesSaved() const override { return m_nBytesSaved; }

private:
    bool WriteMetadata(const CTilesetInfo& info) {
        const CGeoRect& b = info.bounds;
        const std::string center = DegreesText((b.dWest + b.dEast) / 2) + "," +
                                   DegreesText((b.dSouth + b.dNorth) / 2) + "," +
                                   std::to_string((info.nMinZoom + info.nMaxZoom) / 2);
        const std::pair<const char*, std::string> rows[] = {
            {"name", info.strName},
            {"format", info.strFormat},
            {"bounds", DegreesText(b.dWest) + "," + DegreesText(b.dSouth) + "," +
                           DegreesText(b.dEast) + "," + DegreesText(b.dNorth)},
            {"center", center},
            {"minzoom", std::to_string(info.nMinZoom)},
            {"maxzoom", std::to_string(info.nMaxZoom)},
            {"type", "baselayer"},
        };
        CSqliteStatement insert(m_db, "INSERT INTO metadata (name, value) VALUES (?, ?)");
        for (const auto& [key, value] : rows) {
            if (!insert.IsReady() || !insert.BindText(1, key) || !insert.BindText(2, value) ||
                !insert.Run()) {
                return false;
            }
        }
        return true;
    }

    // The id of the stored image with these bytes, storing them first when none has them; empty
    // on a database error.
    std::string ImageId(const std::string& bytes) {
        const uint64_t nHash = ContentHash(bytes);
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(nHash));
        int& nWithHash = m_idsWithHash[nHash];
        for (int i = 0; i < nWithHash; ++i) {
            const std::string id = std::string(hex) + (i == 0 ? "" : "-" + std::to_string(i));
            if (StoredBytes(id) == bytes) {
                m_nBytesSaved += static_cast<int64_t>(bytes.size());
                return id;
            }
        }
        const std::string id =
            std::string(hex) + (nWithHash == 0 ? "" : "-" + std::to_string(nWithHash));
        if (!m_pImage->BindBlob(1, bytes) || !m_pImage->BindText(2, id) || !m_pImage->Run()) {
            return {};
        }
        ++nWithHash;
        ++m_nImages;
        return id;
    }

    std::string StoredBytes(const std::string& id) {
        sqlite3_stmt* pQuery = nullptr;
        std::string bytes;
        if (sqlite3_prepare_v2(m_db.Handle(), "SELECT tile_data FROM images WHERE tile_id = ?", -1,
                               &pQuery, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(pQuery, 1, id.data(), static_cast<int>(id.size()),
                              SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_step(pQuery) == SQLITE_ROW) {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(pQuery, 0));
            bytes.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(pQuery, 0)));
        }
        sqlite3_finalize(pQuery);
        return bytes;
    }

    CSqliteDatabase m_db;
    std::unique_ptr<CSqliteStatement> m_pMap;
    std::unique_ptr<CSqliteStatement> m_pImage;
    std::unordered_map<uint64_t, int> m_idsWithHash;  // images stored per hash
    int64_t m_nImages = 0;
    int64_t m_nBytesSaved = 0;
};

}  // namespace

std::unique_ptr<ITileWriter> MakeDedupMbtilesWriter() {
    return std::make_unique<CDedupMbtilesWriter>();
}
