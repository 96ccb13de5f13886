// A list of tiles in a text file, such as a failed-tile list: every line that matters starts
// with level, x and y in decimal, separated by tabs, spaces or commas (anything after them is
// ignored). A header line starting with "level", blank lines and lines starting with '#' are
// skipped. The file is checked whole when opened and then read again tile by tile, so memory
// does not grow with its length.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/TileSource.h"

enum class ETileLine { Tile, Skipped, Bad };

// One line of the file (without its line break).
ETileLine ParseTileLine(std::string_view line, CTileIndex& tile);

class CTileListFile : public ITileSource {
public:
    // Opens and checks the file; Error() is empty when every line was readable.
    explicit CTileListFile(const std::wstring& strPath);

    // "<path>: cannot be read" or "<path>:<line>: ..."; empty when the list is sound.
    const std::wstring& Error() const { return m_strError; }
    int64_t TileCount() const { return m_nTiles; }

    bool Next(CTileIndex& tile) override;

private:
    void Check();

    std::wstring m_strPath;
    std::ifstream m_file;
    std::wstring m_strError;
    int64_t m_nTiles = 0;
};
