/*
 * Gives the tiles of several list files as one source. Each file's check runs in the constructor
 * and passes every tile to onTile, which packs it into a key in a set and counts it as new or
 * repeated. Next then walks the files in order and gives a tile only when its key is still in the
 * set.
 */
#include "engine/tiles/TileListChain.h"

#include "engine/geometry/TileGeometry.h"

namespace {

// Levels from -2 fit 5 bits, columns and rows of any level 20 bits each.
uint64_t TileKey(const CTileIndex& tile) {
    return (static_cast<uint64_t>(tile.m_nLevel - kFinestLevel) << 40) |
           (static_cast<uint64_t>(tile.m_nX) << 20) | static_cast<uint64_t>(tile.m_nY);
}

}  // namespace

CTileListChain::CTileListChain(const std::vector<std::filesystem::path>& paths,
                               const std::function<bool()>& bCancelled) {
    const auto onTile = [this](const CTileIndex& tile) {
        // insert reports false for a key already present, so a repeat is counted as a duplicate,
        // not a tile.
        if (m_toGive.insert(TileKey(tile)).second) {
            ++m_nTiles;
        } else {
            ++m_nDuplicates;
        }
    };
    for (const std::filesystem::path& path : paths) {
        m_lists.push_back(std::make_unique<CTileListFile>(path, bCancelled, onTile));
        m_bCancelled = m_bCancelled || m_lists.back()->WasCancelled();
        // Only the first failure is kept, but every later list is still opened and checked.
        if (m_status) {
            m_status = m_lists.back()->Status();
        }
    }
}

bool CTileListChain::Next(CTileIndex& tile) {
    for (; m_nCurrent < m_lists.size(); ++m_nCurrent) {
        while (m_lists[m_nCurrent]->Next(tile)) {
            if (m_toGive.erase(TileKey(tile)) == 1) {
                return true;
            }
        }
    }
    return false;
}
