// Several tile lists read one after another as one source, each checked whole when opened (see
// TileListFile.h), so that the failed-tile lists of the shards of a run are fetched again in one
// run. Owns its files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/TileListFile.h"

class CTileListChain final : public ITileSource {
public:
    // bCancelled, when given, is asked while a list is read; once it says true the reading ends
    // with an error and WasCancelled().
    explicit CTileListChain(const std::vector<std::wstring>& paths,
                            const std::function<bool()>& bCancelled = nullptr);
    bool WasCancelled() const { return m_bCancelled; }

    // The first list's error; empty when every list is sound.
    const std::wstring& Error() const { return m_strError; }
    int64_t TileCount() const { return m_nTiles; }

    bool Next(CTileIndex& tile) override;

private:
    std::vector<std::unique_ptr<CTileListFile>> m_lists;
    size_t m_nCurrent = 0;
    std::wstring m_strError;
    bool m_bCancelled = false;
    int64_t m_nTiles = 0;
};
