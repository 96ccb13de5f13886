/*
 * Records failed tiles as tab-separated lines (level, x, y, URL, reason) in a file that is opened
 * on the first Add. That file is emptied and given a header, in the main folder or, failing that,
 * in the fallback folder. When both folders fail, the list stays unwritable and drops every later
 * line. One mutex guards the place, the path and the count, so Add may be called from several
 * worker threads at once. RemoveEarlierList acts only before the first Add has chosen a place.
 */
#include "engine/FailedTileList.h"

#include <utility>

#include "platform/FileSystem.h"
#include "platform/LogFile.h"
#include "platform/Utf8.h"
#include "support/StringUtil.h"

namespace {

// The log folder of the worker threads, relative to the working directory.
constexpr const wchar_t* kDefaultFallbackFolder = L"log/";

// One field of a line: a tab or a line break inside it would split the line.
std::string Field(const std::wstring& text) {
    std::wstring clean = text;
    for (wchar_t& c : clean) {
        // Each tab, CR or LF becomes a space, so a reason of "a\tb" is written as "a b" and cannot
        // split the line into extra fields.
        if (c == L'\t' || c == L'\r' || c == L'\n') {
            c = L' ';
        }
    }
    return WideToUtf8(clean);
}

}  // namespace

// Each argument is tested before it is moved from: an empty fallback folder becomes "log/", and an
// empty file name becomes kFileName.
CFailedTileList::CFailedTileList(std::wstring strFolder, std::wstring strFallbackFolder,
                                 std::wstring strFileName)
    : m_strFolder(std::move(strFolder)),
      m_strFallbackFolder(strFallbackFolder.empty() ? std::wstring(kDefaultFallbackFolder)
                                                    : std::move(strFallbackFolder)),
      m_strFileName(strFileName.empty() ? std::wstring(kFileName) : std::move(strFileName)),
      m_pFile(std::make_unique<CLogFile>()) {}

CFailedTileList::~CFailedTileList() = default;

std::wstring CFailedTileList::PathIn(const std::wstring& strFolder) {
    return PathIn(strFolder, kFileName);
}

std::wstring CFailedTileList::PathIn(const std::wstring& strFolder,
                                     const std::wstring& strFileName) {
    // An empty folder gives the bare file name, relative to the working directory. A trailing '/'
    // or '\\' adds no second separator: "out" gives "out/<name>", and "out\\" gives "out\\<name>".
    if (strFolder.empty()) {
        return strFileName;
    }
    const wchar_t last = strFolder.back();
    return strFolder + (last == L'/' || last == L'\\' ? L"" : L"/") + strFileName;
}

std::string CFailedTileList::FormatLine(const CTileIndex& tile, const std::wstring& strUrl,
                                        const std::wstring& strReason) {
    // Level 3, x 5, y 2 gives "3\t5\t2\t<url>\t<reason>\n"; the three numbers need no cleaning,
    // only the two text fields do.
    return std::to_string(tile.m_nLevel) + '\t' + std::to_string(tile.m_nX) + '\t' +
           std::to_string(tile.m_nY) + '\t' + Field(strUrl) + '\t' + Field(strReason) + '\n';
}

void CFailedTileList::RemoveEarlierList() {
    CScopeLock lock(&m_lock);
    // Acts only while no place has been chosen; after the first Add the file in that folder is
    // this run's own list.
    if (m_ePlace == EPlace::None) {
        DeleteFileW(PathIn(m_strFolder, m_strFileName));
    }
}

bool CFailedTileList::OpenIn(const std::wstring& strFolder) {
    std::wstring folder = strFolder;
    // The normalized copy serves only to create the folder tree; the file path is built from the
    // folder as given.
    NormalizeFolderPath(folder);
    CreateFolderTree(folder);
    const std::wstring path = PathIn(strFolder, m_strFileName);
    // OpenEmptied drops earlier content. A header that cannot be written counts as a failed open,
    // and the file is closed so that the next folder can be tried with the same file object.
    if (!m_pFile->OpenEmptied(path) || !m_pFile->Write(kHeader)) {
        m_pFile->Close();
        return false;
    }
    m_strPath = path;
    return true;
}

bool CFailedTileList::Add(const CTileIndex& tile, const std::wstring& strUrl,
                          const std::wstring& strReason) {
    CScopeLock lock(&m_lock);
    // The place is chosen once, by the first Add. Later Adds reuse it, Unwritable included, so a
    // failing disk is not retried for every tile.
    if (m_ePlace == EPlace::None) {
        if (OpenIn(m_strFolder)) {
            m_ePlace = EPlace::Folder;
        } else if (OpenIn(m_strFallbackFolder)) {
            m_ePlace = EPlace::Fallback;
        } else {
            m_ePlace = EPlace::Unwritable;
        }
    }
    if (m_ePlace == EPlace::Unwritable || !m_pFile->Write(FormatLine(tile, strUrl, strReason))) {
        return false;
    }
    // Reached only after a successful write, so GetCount counts lines actually written.
    ++m_nCount;
    return true;
}

CFailedTileList::EPlace CFailedTileList::GetPlace() const {
    CScopeLock lock(&m_lock);
    return m_ePlace;
}

std::wstring CFailedTileList::GetPath() const {
    CScopeLock lock(&m_lock);
    return m_strPath;
}

int64_t CFailedTileList::GetCount() const {
    CScopeLock lock(&m_lock);
    return m_nCount;
}
