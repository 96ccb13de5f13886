/*
 * Maps tiles to their files under a save folder and back, and builds the fixed names of a run's
 * other files. Each of x and y is split into a high and a low part, one folder level each.
 * TileFile, and the wide and UTF-8 pairs of TileFolderPath and TileFilePath, build the same tree
 * with '\' read as '/'. TileOfPathUnderTiles reverses it, reading each part with ReadTreeNumber.
 */
#include "engine/folder/SaveFolderLayout.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "engine/geometry/TileNumbering.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace {

// x >> 10 is an arithmetic shift and % keeps the dividend's sign, as the folder form asks.
int32_t HighPart(int32_t n) {
    // For example, x = 1500 gives 1500 >> 10 = 1, then 1 % 1024 = 1, while LowPart gives 1500 %
    // 1024 = 476.
    return (n >> 10) % kTileFolderFanOut;
}

int32_t LowPart(int32_t n) {
    return n % kTileFolderFanOut;
}

std::string Decimal(int32_t n) {
    // The shortest decimal form, the same form that ReadTreeNumber requires when reading the name
    // back.
    return std::to_string(n);
}

}  // namespace

fs::path SaveFolderPath(const std::wstring& strSaveFolder) {
    return SaveFolderPath(fs::path(ToNativePath(strSaveFolder)));
}

fs::path SaveFolderPath(const fs::path& saveFolder) {
    std::string folder = saveFolder.native();
    // Every backslash in the native string becomes '/', whatever the platform.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

std::wstring WideName(std::string_view name) {
    // Widens byte by byte, which keeps the text only for ASCII names such as this layout's.
    return std::wstring(name.begin(), name.end());
}

std::string ShardLockName(const std::string& strShardName) {
    return ".orvelle-shard-" + strShardName + ".lock";
}

std::string ShardFailedListName(int64_t nIndex, int64_t nCount) {
    // For example, (2, 4) gives "failed-tiles.2-of-4.tsv".
    return "failed-tiles." + std::to_string(nIndex) + "-of-" + std::to_string(nCount) + ".tsv";
}

fs::path TilesFolder(const fs::path& saveFolder) {
    return saveFolder / kTilesFolderName;
}

fs::path TileFile(const fs::path& saveFolder, const CTileIndex& tile) {
    // For example, level 3, x 1500, y 7 gives tiles/3/1/476/0/7.png.
    return TilesFolder(saveFolder) / Decimal(tile.m_nLevel) / Decimal(HighPart(tile.m_nX)) /
           Decimal(LowPart(tile.m_nX)) / Decimal(HighPart(tile.m_nY)) /
           (Decimal(LowPart(tile.m_nY)) + std::string(kTileFileSuffix));
}

fs::path ViewerFolder(const fs::path& saveFolder) {
    return saveFolder / kViewerFolderName;
}

fs::path ViewerPagePath(const fs::path& saveFolder) {
    return saveFolder / kViewerPageName;
}

fs::path RunsListPath(const fs::path& saveFolder) {
    return ViewerFolder(saveFolder) / kRunsListName;
}

std::optional<int32_t> ReadTreeNumber(std::string_view name, std::string_view suffix) {
    // A name that is only the suffix, or empty when the suffix is empty, is rejected before
    // parsing.
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(0, name.size() - suffix.size());
    int32_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The round trip through Decimal rejects "07", "-0" and any other name that is not the
    // number's shortest form. from_chars already refuses '+' and leading spaces.
    if (ec != std::errc() || end != digits.data() + digits.size() || Decimal(n) != digits) {
        return std::nullopt;
    }
    return n;
}

std::optional<CTileIndex> TileOfPathUnderTiles(const fs::path& relative) {
    std::vector<std::string> parts;
    for (const fs::path& part : relative) {
        parts.push_back(part.string());
    }
    // Exactly level, x1, x0, y1 and y0; a path with more or fewer parts names no tile.
    if (parts.size() != 5) {
        return std::nullopt;
    }
    std::optional<int32_t> numbers[5];
    for (size_t i = 0; i < parts.size(); ++i) {
        // Only the last part must carry the tile suffix; the folder parts must be bare numbers.
        numbers[i] = ReadTreeNumber(parts[i], i + 1 == parts.size() ? kTileFileSuffix : "");
        const bool bInRange =
            numbers[i] && (i == 0 ? *numbers[i] >= kFinestLevel && *numbers[i] <= kCoarsestLevel
                                  : *numbers[i] >= 0 && *numbers[i] < kTileFolderFanOut);
        if (!bInRange) {
            return std::nullopt;
        }
    }
    const int32_t nLevel = *numbers[0];
    // This rebuilds the column from the two parts in 64 bits, so it cannot overflow. For example,
    // parts 1 and 476 give 1500.
    const int64_t x = int64_t{*numbers[1]} * kTileFolderFanOut + *numbers[2];
    const int64_t y = int64_t{*numbers[3]} * kTileFolderFanOut + *numbers[4];
    // A path that names a column or row beyond the level's grid is not a tile, even though each
    // part was in range.
    if (x >= TilesPerSide(nLevel) || y >= TilesPerSide(nLevel)) {
        return std::nullopt;
    }
    return CTileIndex{static_cast<int32_t>(x), static_cast<int32_t>(y), nLevel};
}

std::wstring TileFolderPath(const std::wstring& strSavePath, const CTileIndex& tile) {
    // Built once on first use and shared by every call.
    static const std::wstring s_strTiles = L'/' + WideName(kTilesFolderName) + L'/';
    std::wstring folder = strSavePath;
    std::replace(folder.begin(), folder.end(), L'\\', L'/');
    folder += s_strTiles + std::to_wstring(tile.m_nLevel);
    folder += L'/' + std::to_wstring(HighPart(tile.m_nX));
    folder += L'/' + std::to_wstring(LowPart(tile.m_nX));
    folder += L'/' + std::to_wstring(HighPart(tile.m_nY));
    return folder;
}

std::wstring TileFilePath(const std::wstring& strFolder, const CTileIndex& tile) {
    static const std::wstring s_strSuffix = WideName(kTileFileSuffix);
    // Appends the y0 file name to the folder that TileFolderPath returns. The two together give
    // the same tree as TileFile.
    return strFolder + L'/' + std::to_wstring(LowPart(tile.m_nY)) + s_strSuffix;
}

std::string TileFolderPath(const std::string& strSavePath, const CTileIndex& tile) {
    std::string folder = strSavePath;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    folder += '/' + std::string(kTilesFolderName) + '/' + Decimal(tile.m_nLevel);
    folder += '/' + Decimal(HighPart(tile.m_nX));
    folder += '/' + Decimal(LowPart(tile.m_nX));
    folder += '/' + Decimal(HighPart(tile.m_nY));
    return folder;
}

std::string TileFilePath(const std::string& strFolder, const CTileIndex& tile) {
    return strFolder + '/' + Decimal(LowPart(tile.m_nY)) + std::string(kTileFileSuffix);
}
