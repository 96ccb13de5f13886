/*
 * Rewrites a folder's failed-tile list at the end of a run that was fetching that same list again.
 * Of recognizes such a run by file identity, and reopens the lists so that Finish can read every
 * listed tile once more. Finish writes a header, then the run's own failure lines, then every
 * listed tile outside the handed-out slice. It writes them through a CReplacingFile, so the list
 * changes only at commit. The run's separate failure file is deleted last, once the list is
 * committed or removed.
 */
#include "app/fetch/ListRetry.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"
#include "platform/Utf8.h"

namespace {

namespace fs = std::filesystem;

// What the reason column says of a tile the run never asked for.
constexpr const wchar_t* kNotTried = L"not fetched";

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // fs::equivalent sets ec when either path does not exist, and that counts as not the same
    // file, so a list that does not exist yet never matches.
    return fs::equivalent(a, b, ec) && !ec;
}

// The run's failure lines, without the header.
bool CopyLines(const fs::path& from, CReplacingFile& to, int64_t* pLines) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string line;
    bool bHeader = true;
    // getline strips the newline, so one is added back; a last line without one gains it.
    while (std::getline(in, line)) {
        if (bHeader) {
            bHeader = false;
            continue;
        }
        line += '\n';
        if (!to.Write(line.data(), line.size())) {
            return false;
        }
        ++*pLines;
    }
    // bad() is a read error; reaching the end only sets eof and fail, which is success here.
    return !in.bad();
}

}  // namespace

CListRetry::CListRetry(fs::path path, std::string strWorkingName,
                       std::unique_ptr<CTileListChain> pLists)
    : m_path(std::move(path)),
      m_strWorkingName(std::move(strWorkingName)),
      m_pLists(std::move(pLists)) {}

std::unique_ptr<CListRetry> CListRetry::Of(const std::vector<fs::path>& lists,
                                           const fs::path& folder, const std::string& strListName) {
    // Named as the run's failed-tile list names it, so that both are the same file.
    const fs::path path =
        PathOfWide(CFailedTileList::PathIn(WideOfPath(folder), Utf8ToWide(strListName)));
    bool bOwn = false;
    for (const fs::path& list : lists) {
        // The retry applies when any of the lists is the folder's own list, whatever its place
        // among them.
        bOwn = bOwn || SameFile(list, path);
    }
    if (!bOwn) {
        return nullptr;
    }
    auto pLists = std::make_unique<CTileListChain>(lists);
    if (!pLists->Status()) {
        return nullptr;  // read once already without error: the run reports what changed
    }
    return std::unique_ptr<CListRetry>(
        new CListRetry(path, strListName + ".new", std::move(pLists)));
}

std::optional<std::wstring> CListRetry::Finish(const CFailedTileList& runList,
                                               const CTileSlice& tried) {
    // Only None (the run wrote no failures) and Folder (they are in the folder's file) can be
    // merged into the list.
    const CFailedTileList::EPlace ePlace = runList.GetPlace();
    if (ePlace != CFailedTileList::EPlace::None && ePlace != CFailedTileList::EPlace::Folder) {
        return std::nullopt;  // the folder could not hold a list: the old one stays as it was
    }
    CReplacingFile list(m_path);
    int64_t nLines = 0;
    bool bWritten =
        list.IsOpen() && list.Write(CFailedTileList::kHeader,
                                    std::char_traits<char>::length(CFailedTileList::kHeader));
    if (bWritten && ePlace == CFailedTileList::EPlace::Folder) {
        bWritten = CopyLines(PathOfWide(runList.GetPath()), list, &nLines);
    }
    CTileIndex tile;
    // Positions count over all lists in order, and the loop stops at the first failed write: with
    // tried.nFirst 100 and tried.nTiles 50, positions 100 to 149 are skipped and all others are
    // listed as not fetched.
    for (int64_t nPosition = 0; bWritten && m_pLists->Next(tile); ++nPosition) {
        if (nPosition >= tried.nFirst && nPosition < tried.nFirst + tried.nTiles) {
            continue;
        }
        const std::string line = CFailedTileList::FormatLine(tile, L"", kNotTried);
        bWritten = list.Write(line.data(), line.size());
        ++nLines;
    }
    if (!bWritten) {
        return std::nullopt;
    }
    // Nothing left to do: the list is removed instead of committed.
    if (nLines == 0) {
        std::error_code ec;
        fs::remove(m_path, ec);
    } else if (!list.Commit()) {
        return std::nullopt;
    }
    if (ePlace == CFailedTileList::EPlace::Folder) {
        // Deleted only after the list was committed or removed, so the run's failures are never
        // lost in between.
        DeleteFileW(runList.GetPath());
    }
    return nLines == 0 ? std::wstring() : WideOfPath(m_path);
}
