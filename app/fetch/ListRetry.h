// A run that fetches again the tiles of its own failed-tile list (--tiles-from DIR/failed-tiles.tsv
// --output DIR, a shard's list with that shard): the list is the only record of the tiles still
// to do, so it is never removed or emptied while the run goes on. The run lists its failures
// under a working name meanwhile, and at its end the list is replaced whole by what is still to
// do: the run's failures, and the list's tiles it never tried (those after a stop, those outside
// the shard's slice). Killed at any point, the run leaves the list as it was, or the new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/folder/FailedTileList.h"
#include "engine/tiles/TileListChain.h"
#include "engine/tiles/TileShard.h"

class CListRetry {
public:
    // The retry when one of lists is the run's own list folder/strListName (UTF-8); none
    // otherwise. The lists are opened again now, so that the end reads them as they were at the
    // start, whatever another shard writes into the folder meanwhile.
    static std::unique_ptr<CListRetry> Of(const std::vector<std::filesystem::path>& lists,
                                          const std::filesystem::path& folder,
                                          const std::string& strListName);

    // The name (UTF-8) the run lists its failures under while it runs.
    const std::string& WorkingName() const { return m_strWorkingName; }

    // Replaces the list by what is still to do, once the workers have stopped: runList's lines,
    // then every tile of the lists outside tried (the positions, counted over the lists, of the
    // tiles handed out). Gives the list's path, empty when nothing is left to do (the list is
    // then gone); nullopt when the list could not be replaced (it then stays as it was).
    std::optional<std::wstring> Finish(const CFailedTileList& runList, const CTileSlice& tried);

private:
    CListRetry(std::filesystem::path path, std::string strWorkingName,
               std::unique_ptr<CTileListChain> pLists);

    const std::filesystem::path m_path;
    const std::string m_strWorkingName;
    const std::unique_ptr<CTileListChain> m_pLists;
};
