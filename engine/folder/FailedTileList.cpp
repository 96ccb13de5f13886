/*
 * Records each failed tile as one tab-separated line in a file made only at the first Add, with
 * every public entry taking m_lock. The first Add picks the place: the folder, else the fallback
 * folder, else Unwritable, where failures are no longer written. When a write in the folder fails,
 * MoveToFallback copies the whole lines written so far to the fallback folder and the line is
 * tried there once more. m_nWholeBytes counts the header and the lines written in full, so a line
 * cut by a failed write can be dropped. A last failure closes the list for good and leaves the
 * whole lines behind as the partial list.
 */
#include "engine/folder/FailedTileList.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/folder/SaveFolderLayout.h"
#include "platform/FileSystem.h"
#include "platform/LogFile.h"
#include "platform/Utf8.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/UrlMask.h"

namespace {

// One field of a line: a tab or a line break inside it would split the line.
std::string Field(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

// An empty fallback becomes the log folder name with a trailing '/', and an empty file name
// becomes kFailedListName. The file object is made here, but nothing is opened until OpenIn.
CFailedTileList::CFailedTileList(std::wstring strFolder, std::wstring strFallbackFolder,
                                 std::wstring strFileName)
    : m_strFolder(std::move(strFolder)),
      m_strFallbackFolder(strFallbackFolder.empty() ? WideName(kLogFolderName) + L'/'
                                                    : std::move(strFallbackFolder)),
      m_strFileName(strFileName.empty() ? WideName(kFailedListName) : std::move(strFileName)),
      m_pFile(std::make_unique<CLogFile>()) {}

CFailedTileList::~CFailedTileList() = default;

// For example, "logs" and "logs/" with "a.tsv" both give "logs/a.tsv". An empty folder gives the
// bare file name, so the path is relative to the working directory.
std::wstring CFailedTileList::PathIn(const std::wstring& strFolder,
                                     const std::wstring& strFileName) {
    if (strFolder.empty()) {
        return strFileName;
    }
    const wchar_t last = strFolder.back();
    return strFolder + (last == L'/' || last == L'\\' ? L"" : L"/") + strFileName;
}

std::string CFailedTileList::FormatLine(const CTileIndex& tile, const std::wstring& strUrl,
                                        const std::wstring& strReason) {
    return FormatLine(tile, WideToUtf8(strUrl), WideToUtf8(strReason));
}

// The fields follow kHeader's order. Credentials are masked before Field turns tabs and breaks
// into spaces, so the level 3, x 5, y 7 tile starts "3\t5\t7\t".
std::string CFailedTileList::FormatLine(const CTileIndex& tile, const std::string& strUrl,
                                        const std::string& strReason) {
    return std::to_string(tile.m_nLevel) + '\t' + std::to_string(tile.m_nX) + '\t' +
           std::to_string(tile.m_nY) + '\t' + Field(MaskCredentials(strUrl)) + '\t' +
           Field(MaskCredentials(strReason)) + '\n';
}

void CFailedTileList::RemoveEarlierList() {
    CScopeLock lock(&m_lock);
    // Acts only while no failure has made a file, so it can never remove the list this run has
    // begun; after that it does nothing.
    if (m_ePlace == EPlace::None) {
        DeleteFileW(PathIn(m_strFolder, m_strFileName));
    }
}

bool CFailedTileList::OpenIn(const std::wstring& strFolder) {
    std::wstring folder = strFolder;
    NormalizeFolderPath(folder);
    CreateFolderTree(folder);
    const std::wstring path = PathIn(strFolder, m_strFileName);
    // OpenEmptied gives an empty file, so a list left in this folder by any earlier run is
    // overwritten rather than added to.
    if (!m_pFile->OpenEmptied(path)) {
        return false;
    }
    // A file that cannot even take its header is closed and removed, so no header-only list is
    // left behind.
    if (!m_pFile->Write(kHeader)) {
        m_pFile->Close();
        DeleteFileW(path);
        return false;
    }
    m_strPath = path;
    // Restarts the byte count at the header alone, but m_nCount is kept, so lines moved from the
    // folder stay counted.
    m_nWholeBytes = static_cast<int64_t>(std::char_traits<char>::length(kHeader));
    return true;
}

bool CFailedTileList::Append(const std::string& line) {
    // Only a write that succeeds whole advances the byte count and the line count. A failed one
    // leaves both at the last whole line, which MoveToFallback and the cut in Add rely on.
    if (!m_pFile->Write(line)) {
        return false;
    }
    m_nWholeBytes += static_cast<int64_t>(line.size());
    ++m_nCount;
    return true;
}

// The folder's file holds the header and m_nCount whole lines, perhaps followed by a cut one:
// the whole ones go to the fallback folder and the folder's file is removed, which also gives
// back its space. Without a fallback the folder's file is cut back to its whole lines.
bool CFailedTileList::MoveToFallback() {
    m_pFile->Close();
    // Kept aside because OpenIn overwrites m_strPath and m_nWholeBytes. Both are put back on every
    // failing path.
    const std::wstring folderPath = m_strPath;
    const int64_t nWholeBytes = m_nWholeBytes;
    std::string bytes;
    // A read shorter than the counted whole bytes moves nothing and returns false.
    if (ReadWholeFile(ToNativePath(folderPath), bytes) == EReadResult::Read &&
        static_cast<int64_t>(bytes.size()) >= nWholeBytes) {
        bytes.resize(static_cast<size_t>(nWholeBytes));
        const size_t nHeader = std::char_traits<char>::length(kHeader);
        const bool bOpened = OpenIn(m_strFallbackFolder);
        // The header is skipped, because OpenIn has already written one in the fallback file.
        if (bOpened && m_pFile->Write(std::string_view(bytes).substr(nHeader))) {
            // OpenIn counted only the header. The fallback file now holds the same whole bytes as
            // the folder's file did.
            m_nWholeBytes = nWholeBytes;
            DeleteFileW(folderPath);
            return true;
        }
        // A half-written fallback file is closed and removed, and the list stays in the folder's
        // file.
        if (bOpened) {
            m_pFile->Close();
            DeleteFileW(m_strPath);
        }
    }
    m_strPath = folderPath;
    m_nWholeBytes = nWholeBytes;
    return false;
}

bool CFailedTileList::Add(const CTileIndex& tile, const std::wstring& strUrl,
                          const std::wstring& strReason) {
    return Add(tile, WideToUtf8(strUrl), WideToUtf8(strReason));
}

bool CFailedTileList::Add(const CTileIndex& tile, const std::string& strUrl,
                          const std::string& strReason) {
    CScopeLock lock(&m_lock);
    if (m_ePlace == EPlace::None) {
        if (OpenIn(m_strFolder)) {
            m_ePlace = EPlace::Folder;
        } else if (OpenIn(m_strFallbackFolder)) {
            m_ePlace = EPlace::Fallback;
        } else {
            m_ePlace = EPlace::Unwritable;
        }
    }
    if (m_ePlace == EPlace::Unwritable) {
        return false;
    }
    // Formatted once, so a retry in the fallback folder writes the same bytes.
    const std::string line = FormatLine(tile, strUrl, strReason);
    if (Append(line)) {
        return true;
    }
    // Only a list still in the folder moves; a failure in the fallback folder goes straight to
    // Unwritable.
    if (m_ePlace == EPlace::Folder && MoveToFallback()) {
        m_ePlace = EPlace::Fallback;
        if (Append(line)) {
            return true;
        }
    }
    // Its whole lines so far stay where they are, without a cut one, and the summary says where.
    m_pFile->Close();
    m_ePlace = EPlace::Unwritable;
    // With no line written, there is no partial list, and GetPartialPath stays empty.
    if (m_nCount > 0) {
        std::error_code error;
        // The error_code overload reports failure without throwing, and the error is not looked
        // at. Cutting to m_nWholeBytes drops the cut line in whichever folder the list was.
        std::filesystem::resize_file(ToNativePath(m_strPath), static_cast<uintmax_t>(m_nWholeBytes),
                                     error);
        m_strPartialPath = m_strPath;
    }
    return false;
}

std::wstring CFailedTileList::GetPartialPath() const {
    CScopeLock lock(&m_lock);
    return m_strPartialPath;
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
