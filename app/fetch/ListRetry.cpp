#include "app/fetch/ListRetry.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"

namespace {

namespace fs = std::filesystem;

// What the reason column says of a tile the run never asked for.
constexpr const wchar_t* kNotTried = L"not fetched";

bool SameFile(const std::wstring& strA, const std::wstring& strB) {
    std::error_code ec;
    return fs::equivalent(fs::path(ToNativePath(strA)), fs::path(ToNativePath(strB)), ec) && !ec;
}

// The run's failure lines, without the header.
bool CopyLines(const std::wstring& strFrom, CReplacingFile& to, int64_t* pLines) {
    std::ifstream in(fs::path(ToNativePath(strFrom)), std::ios::binary);
    if (!in) {
        return false;
    }
    std::string line;
    bool bHeader = true;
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
    return !in.bad();
}

}  // namespace

CListRetry::CListRetry(std::wstring strPath, std::wstring strWorkingName,
                       std::unique_ptr<CTileListChain> pLists)
    : m_strPath(std::move(strPath)),
      m_strWorkingName(std::move(strWorkingName)),
      m_pLists(std::move(pLists)) {}

std::unique_ptr<CListRetry> CListRetry::Of(const std::vector<std::wstring>& lists,
                                           const std::wstring& strFolder,
                                           const std::wstring& strListName) {
    const std::wstring strPath = CFailedTileList::PathIn(strFolder, strListName);
    bool bOwn = false;
    for (const std::wstring& strList : lists) {
        bOwn = bOwn || SameFile(strList, strPath);
    }
    if (!bOwn) {
        return nullptr;
    }
    auto pLists = std::make_unique<CTileListChain>(lists);
    if (!pLists->Error().empty()) {
        return nullptr;  // read once already without error: the run reports what changed
    }
    return std::unique_ptr<CListRetry>(
        new CListRetry(strPath, strListName + L".new", std::move(pLists)));
}

std::optional<std::wstring> CListRetry::Finish(const CFailedTileList& runList,
                                               const CTileSlice& tried) {
    const CFailedTileList::EPlace ePlace = runList.GetPlace();
    if (ePlace != CFailedTileList::EPlace::None && ePlace != CFailedTileList::EPlace::Folder) {
        return std::nullopt;  // the folder could not hold a list: the old one stays as it was
    }
    CReplacingFile list(m_strPath);
    int64_t nLines = 0;
    bool bWritten =
        list.IsOpen() && list.Write(CFailedTileList::kHeader,
                                    std::char_traits<char>::length(CFailedTileList::kHeader));
    if (bWritten && ePlace == CFailedTileList::EPlace::Folder) {
        bWritten = CopyLines(runList.GetPath(), list, &nLines);
    }
    CTileIndex tile;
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
    if (nLines == 0) {
        DeleteFileW(m_strPath);
    } else if (!list.Commit()) {
        return std::nullopt;
    }
    if (ePlace == CFailedTileList::EPlace::Folder) {
        DeleteFileW(runList.GetPath());
    }
    return nLines == 0 ? std::wstring() : m_strPath;
}
