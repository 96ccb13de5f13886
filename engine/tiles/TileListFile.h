// A list of tiles in a text file, such as a failed-tile list: every line that matters starts
// with level, x and y in decimal, separated by tabs, spaces or commas (anything after them is
// ignored). A header line starting with "level", blank lines and lines starting with '#' are
// skipped. The file is checked whole when opened and then read again tile by tile, so memory
// does not grow with its length; a line longer than kMaxLineBytes (no list has one: /dev/zero,
// a binary file) is refused by its number. The column past a level's grid that earlier versions
// wrote for longitude 180 is read as the last column.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "engine/tiles/TileSource.h"
#include "platform/Result.h"

enum class ETileLine { Tile, Skipped, Bad };

// One line of the file (without its line break).
ETileLine ParseTileLine(std::string_view line, CTileIndex& tile);

class CTileListFile : public ITileSource {
public:
    static constexpr size_t kMaxLineBytes = 4096;

    // Opens and checks the file; Status() is fine when every line was readable. bCancelled,
    // when given, is asked now and then during the check; once it says true the check ends
    // with WasCancelled(). onTile, when given, is shown every tile of the check in file order.
    explicit CTileListFile(const std::filesystem::path& path,
                           std::function<bool()> bCancelled = nullptr,
                           const std::function<void(const CTileIndex&)>& onTile = nullptr);

    // Fails with "<path>: cannot be read" or "<path>:<line>: ..." (UTF-8) when the list is not
    // sound.
    const CStatus& Status() const { return m_status; }
    int64_t TileCount() const { return m_nTiles; }
    bool WasCancelled() const { return m_bCancelled; }

    bool Next(CTileIndex& tile) override;

private:
    void Check(const std::function<bool()>& bCancelled,
               const std::function<void(const CTileIndex&)>& onTile);

    // Fails with the path in front of the reason.
    void Fail(const std::string& strWhere, EFailure eKind = EFailure::Other);

    std::filesystem::path m_path;
    bool m_bCancelled = false;
    std::ifstream m_file;
    CStatus m_status = COk{};
    int64_t m_nTiles = 0;
};
