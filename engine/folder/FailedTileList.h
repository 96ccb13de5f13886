// The failed-tile list of one run (failed-tiles.tsv, see SaveFolderLayout.h): UTF-8, tab-separated,
// the header line "level\tx\ty\turl\treason", then one line per failed tile, appended as each
// failure happens so that a crash keeps what was known. The file is made at the first failure only,
// in its folder, or in the fallback folder when its folder cannot hold it. Should the folder fill
// up later, the whole lines so far move to the fallback folder and the list goes on there; a line
// is never lost without the list saying so. Safe to call from many threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/geometry/TileGeometry.h"
#include "platform/Lock.h"

class CLogFile;

class CFailedTileList {
public:
    static constexpr const char* kHeader = "level\tx\ty\turl\treason\n";

    // Where the list was written.
    enum class EPlace {
        None,        // no failure yet: no file
        Folder,      // in the folder
        Fallback,    // in the fallback folder, as the folder could not hold it
        Unwritable,  // neither folder could hold it; the failures are only counted
    };

    // strFileName: the list's name in either folder; empty: the layout's kFailedListName. An
    // empty fallback folder is the layout's log folder.
    CFailedTileList(std::wstring strFolder, std::wstring strFallbackFolder,
                    std::wstring strFileName = {});
    ~CFailedTileList();
    CFailedTileList(const CFailedTileList&) = delete;
    CFailedTileList& operator=(const CFailedTileList&) = delete;

    // Removes the list an earlier run left in the folder, so that a run without failures ends
    // with none. Whoever reads that list must do so before.
    void RemoveEarlierList();

    // Appends the tile's line (tabs and line breaks in the URL and the reason become spaces).
    // False when the line could not be written anywhere.
    bool Add(const CTileIndex& tile, const std::wstring& strUrl, const std::wstring& strReason);
    // The same with the URL and the reason in UTF-8.
    bool Add(const CTileIndex& tile, const std::string& strUrl, const std::string& strReason);

    EPlace GetPlace() const;
    // The file the lines go to; empty while there is none.
    std::wstring GetPath() const;
    // When the list could not be written whole (Unwritable after its first lines): the file
    // holding those lines, GetCount() of them; else empty.
    std::wstring GetPartialPath() const;
    // Lines written, the header not counted.
    int64_t GetCount() const;

    // One line of the list, with its line feed.
    static std::string FormatLine(const CTileIndex& tile, const std::wstring& strUrl,
                                  const std::wstring& strReason);
    static std::string FormatLine(const CTileIndex& tile, const std::string& strUrl,
                                  const std::string& strReason);

    // folder + "/" + the file name, without doubling a separator the folder ends in.
    static std::wstring PathIn(const std::wstring& strFolder, const std::wstring& strFileName);

private:
    bool OpenIn(const std::wstring& strFolder);
    bool MoveToFallback();
    bool Append(const std::string& line);

    const std::wstring m_strFolder;
    const std::wstring m_strFallbackFolder;
    const std::wstring m_strFileName;
    mutable CWin32Mutex m_lock;  // guards everything below
    std::unique_ptr<CLogFile> m_pFile;
    EPlace m_ePlace = EPlace::None;
    std::wstring m_strPath;
    std::wstring m_strPartialPath;
    int64_t m_nCount = 0;
    int64_t m_nWholeBytes = 0;  // the header and the lines written whole
};
