/*
 * Writes tiles into a new MBTiles file in the view layout, storing each distinct image once.
 * Create makes the file and prepares the two inserts inside the transaction that CreateMbtiles
 * leaves open. Each Add gets an image id through ImageId and maps the tile to it, and Finish
 * writes the metadata, commits and closes. m_idsWithHash counts, per content hash, how many
 * different images this writer has stored, so that a repeated image is found by id rather than by
 * scanning bytes.
 */
#include "export/DedupMbtilesWriter.h"

#include <cstdio>
#include <unordered_map>

#include "engine/geometry/TileNumbering.h"
#include "net/ContentHash.h"
#include "export/MbtilesFile.h"
#include "export/SqliteDatabase.h"

namespace {

class CDedupMbtilesWriter final : public ITileWriter {
public:
    CStatus Create(const std::filesystem::path& path) override {
        const CStatus created = CreateMbtiles(m_db, path, EMbtilesLayout::View);
        if (!created) {
            return created;
        }
        m_pMap = std::make_unique<CSqliteStatement>(
            m_db,
            "INSERT INTO map (zoom_level, tile_column, tile_row, tile_id) VALUES (?, ?, ?, ?)");
        m_pImage = std::make_unique<CSqliteStatement>(
            m_db, "INSERT INTO images (tile_data, tile_id) VALUES (?, ?)");
        // Gives the first failure: the map statement's status if it did not prepare, otherwise the
        // image statement's.
        return m_pMap->Prepared() ? m_pImage->Prepared() : m_pMap->Prepared();
    }

    CStatus Add(const CZxy& tile, const std::string& bytes) override {
        const CResult<std::string> id = ImageId(bytes);
        if (!id) {
            return CStatus::Failure(id.Reason());
        }
        // Only the id goes into map, under the flipped row number MBTiles stores; the bytes live
        // once in images.
        return m_pMap->Run(tile.nZoom, tile.nX, FlippedRow(tile.nZoom, tile.nY), *id);
    }

    CStatus Finish(const CTilesetInfo& info) override {
        // The statements are released before the commit and close, so none outlives its database.
        m_pMap.reset();
        m_pImage.reset();
        CStatus status = WriteMbtilesMetadata(m_db, info, "baselayer");
        if (status) {
            status = m_db.Execute("COMMIT");
        }
        return status ? m_db.Close() : status;
    }

    int64_t DistinctImages() const override { return m_nImages; }
    int64_t BytesSaved() const override { return m_nBytesSaved; }

private:
    // The id of the stored image with these bytes, storing them first when none has them.
    CResult<std::string> ImageId(const std::string& bytes) {
        const uint64_t nHash = ContentHash(bytes);
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(nHash));
        // Ids for one hash run hex, hex-1, hex-2 in the order they are stored. A second, different
        // image with an already seen hash is compared with hex, then stored as hex-1, and the
        // count becomes 2.
        int& nWithHash = m_idsWithHash[nHash];
        for (int i = 0; i < nWithHash; ++i) {
            const std::string id = std::string(hex) + (i == 0 ? "" : "-" + std::to_string(i));
            const CResult<std::string> stored = StoredBytes(id);
            if (!stored) {
                return stored;
            }
            // Equal bytes mean a duplicate: nothing new is stored, and the tile's size counts as
            // saved.
            if (*stored == bytes) {
                m_nBytesSaved += static_cast<int64_t>(bytes.size());
                return id;
            }
        }
        const std::string id =
            std::string(hex) + (nWithHash == 0 ? "" : "-" + std::to_string(nWithHash));
        const CStatus status = m_pImage->Run(CSqliteBlob{bytes}, id);
        if (!status) {
            return CResult<std::string>::Failure(status.Reason());
        }
        ++nWithHash;
        ++m_nImages;
        return id;
    }

    CResult<std::string> StoredBytes(const std::string& id) {
        CSqliteStatement query(m_db, "SELECT tile_data FROM images WHERE tile_id = ?");
        const CStatus bound = query.Query(id);
        const CResult<bool> row = bound ? query.Step() : CResult<bool>::Failure(bound.Reason());
        if (!row) {
            return CResult<std::string>::Failure(row.Reason());
        }
        return *row ? query.ColumnBlob(0) : std::string();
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
