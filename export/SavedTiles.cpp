#include "export/SavedTiles.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/TileLocation.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFolderFanOut = 1024;

struct CNumberedEntry {
    int32_t nNumber = 0;
    fs::path path;
};

// The number a name is the shortest decimal form of, followed by suffix; false for any other
// name, so that "07" or "7.png.tmp" never pass for a tile.
bool ReadNumberedName(const std::string& name, const std::string& suffix, int32_t* pNumber) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) {
        return false;
    }
    const std::string digits = name.substr(0, name.size() - suffix.size());
    int32_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || std::to_string(n) != digits) {
        return false;
    }
    *pNumber = n;
    return true;
}

std::wstring CannotRead(const fs::path& folder, const std::error_code& ec) {
    return L"Cannot read the folder " + Utf8ToWide(folder.string()) + L": " +
           Utf8ToWide(ec.message());
}

// The entries of a folder named by a number in [nMin, nMax] plus suffix; folders or files.
std::wstring ListNumbered(const fs::path& folder, const std::string& suffix, bool bFiles,
                          int32_t nMin, int32_t nMax, std::vector<CNumberedEntry>* pEntries) {
    pEntries->clear();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        CNumberedEntry entry;
        if (!ReadNumberedName(it->path().filename().string(), suffix, &entry.nNumber) ||
            entry.nNumber < nMin || entry.nNumber > nMax) {
            continue;
        }
        std::error_code typeError;
        const bool bWanted = bFiles ? it->is_regular_file(typeError) : it->is_directory(typeError);
        if (bWanted) {
            entry.path = it->path();
            pEntries->push_back(std::move(entry));
        }
    }
    if (ec) {
        return CannotRead(folder, ec);
    }
    std::sort(
        pEntries->begin(), pEntries->end(),
        [](const CNumberedEntry& a, const CNumberedEntry& b) { return a.nNumber < b.nNumber; });
    return {};
}

class CTreeWalk {
public:
    explicit CTreeWalk(const std::function<void(const CSavedTile&)>& visit) : m_visit(visit) {}

    std::wstring WalkLevels(const fs::path& tilesFolder) {
        std::vector<CNumberedEntry> levels;
        std::wstring error =
            ListNumbered(tilesFolder, "", false, kFinestLevel, kCoarsestLevel, &levels);
        for (size_t i = 0; error.empty() && i < levels.size(); ++i) {
            m_nLevel = levels[i].nNumber;
            m_nGridSize = TilesPerSide(m_nLevel);
            error = WalkColumns(levels[i].path);
        }
        return error;
    }

private:
    std::wstring WalkColumns(const fs::path& levelFolder) {
        std::vector<CNumberedEntry> highs;
        std::vector<CNumberedEntry> lows;
        std::wstring error = ListNumbered(levelFolder, "", false, 0, kFolderFanOut - 1, &highs);
        for (size_t i = 0; error.empty() && i < highs.size(); ++i) {
            error = ListNumbered(highs[i].path, "", false, 0, kFolderFanOut - 1, &lows);
            for (size_t j = 0; error.empty() && j < lows.size(); ++j) {
                const int64_t x = int64_t{highs[i].nNumber} * kFolderFanOut + lows[j].nNumber;
                if (x < m_nGridSize) {
                    error = WalkRows(lows[j].path, static_cast<int32_t>(x));
                }
            }
        }
        return error;
    }

    std::wstring WalkRows(const fs::path& columnFolder, int32_t x) {
        std::vector<CNumberedEntry> highs;
        std::vector<CNumberedEntry> files;
        std::wstring error = ListNumbered(columnFolder, "", false, 0, kFolderFanOut - 1, &highs);
        for (size_t i = 0; error.empty() && i < highs.size(); ++i) {
            error = ListNumbered(highs[i].path, ".png", true, 0, kFolderFanOut - 1, &files);
            for (size_t j = 0; error.empty() && j < files.size(); ++j) {
                const int64_t y = int64_t{highs[i].nNumber} * kFolderFanOut + files[j].nNumber;
                if (y < m_nGridSize) {
                    CSavedTile saved{{x, static_cast<int32_t>(y), m_nLevel},
                                     files[j].path.string()};
                    m_visit(saved);
                }
            }
        }
        return error;
    }

    const std::function<void(const CSavedTile&)>& m_visit;
    int32_t m_nLevel = 0;
    int64_t m_nGridSize = 0;
};

}  // namespace

std::wstring ForEachSavedTile(const std::wstring& saveFolder,
                              const std::function<void(const CSavedTile&)>& visit) {
    std::wstring folder = saveFolder;
    std::replace(folder.begin(), folder.end(), L'\\', L'/');
    const fs::path tilesFolder = fs::path(ToNativePath(folder)) / "tiles";
    std::error_code ec;
    if (!fs::exists(tilesFolder, ec) && !ec) {
        return {};
    }
    CTreeWalk walk(visit);
    return walk.WalkLevels(tilesFolder);
}

void CTileExtent::Add(int32_t x, int32_t y) {
    nMinX = std::min(nMinX, x);
    nMinY = std::min(nMinY, y);
    nMaxX = std::max(nMaxX, x);
    nMaxY = std::max(nMaxY, y);
}

void AddToExtents(CSavedExtents& extents, const CTileIndex& tile) {
    const auto [it, bNew] =
        extents.try_emplace(tile.m_nLevel, CTileExtent{tile.m_nX, tile.m_nY, tile.m_nX, tile.m_nY});
    if (!bNew) {
        it->second.Add(tile.m_nX, tile.m_nY);
    }
}

CGeoBounds BoundsOfExtents(const CSavedExtents& extents) {
    CGeoBounds bounds;
    for (auto it = extents.begin(); it != extents.end(); ++it) {
        const CTileExtent& e = it->second;
        const CGeoBounds b =
            TileRangeBounds(e.nMinX, e.nMinY, e.nMaxX, e.nMaxY, ZoomOfLevel(it->first));
        bounds = it == extents.begin() ? b : bounds.Union(b);
    }
    return bounds;
}

std::wstring FindSavedExtents(const std::wstring& saveFolder, CSavedExtents* pExtents) {
    pExtents->clear();
    return ForEachSavedTile(
        saveFolder, [pExtents](const CSavedTile& saved) { AddToExtents(*pExtents, saved.tile); });
}
