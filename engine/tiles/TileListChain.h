// Several tile lists read one after another as one source, each checked whole when opened (see
// TileListFile.h), so that the failed-tile lists of the shards of a run are fetched again in one
// run. A tile listed more than once (duplicate lines, the same list given twice) is given once,
// at its first place, and counted once. Owns its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/tiles/TileListFile.h"

class CTileListChain final : public ITileSource {
public:
    // bCancelled, when given, is asked while a list is read; once it says true the reading ends
    // with an error and WasCancelled().
    explicit CTileListChain(const std::vector<std::filesystem::path>& paths,
                            const std::function<bool()>& bCancelled = nullptr);
    bool WasCancelled() const { return m_bCancelled; }

    // The first list's failure; fine when every list is sound.
    const CStatus& Status() const { return m_status; }
    int64_t TileCount() const { return m_nTiles; }
    // Lines naming a tile that an earlier line (of any of the lists) already named.
    int64_t DuplicateCount() const { return m_nDuplicates; }

    bool Next(CTileIndex& tile) override;

private:
    std::vector<std::unique_ptr<CTileListFile>> m_lists;
    size_t m_nCurrent = 0;
    CStatus m_status = COk{};
    bool m_bCancelled = false;
    int64_t m_nTiles = 0;
    int64_t m_nDuplicates = 0;
    // The tiles not given yet, by packed key: filled by the check, emptied as Next gives them,
    // so that a later line of a tile already given is passed over.
    std::unordered_set<uint64_t> m_toGive;
};
