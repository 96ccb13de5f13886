/*
 * Summarizes a finished run. Then, holding the viewer page's lock, it writes the page into the
 * save folder and leaves either a hint to open it or the reason it was not written.
 */
#include "app/common/RunEnd.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "app/common/SaveFolderLock.h"
#include "engine/folder/SaveFolderLayout.h"
#include "export/ViewerPage.h"
#include "export/ViewerRuns.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace {

// Absolute, so that the line can be pasted into a browser from anywhere.
std::wstring PageHint(const std::wstring& strSavePath, const std::wstring& strPageName) {
    std::error_code ec;
    std::filesystem::path page = std::filesystem::absolute(PathOfWide(strSavePath), ec);
    // When no absolute path can be had, the folder path is used as given.
    if (ec) {
        page = PathOfWide(strSavePath);
    }
    // lexically_normal drops "." parts: folder "maps/./x" and page "index.html" give
    // ".../maps/x/index.html".
    page = (page / PathOfWide(strPageName)).lexically_normal();
    return L"Open " + WideOfPath(page) + L" in a browser to see the map";
}

}  // namespace

CRunEnd EndRun(const CMapDownloadMission& mission, const CDownloadRequest& accepted,
               bool bFromList) {
    const std::wstring strSaveFolder = accepted.WideSaveFolder();
    CRunEnd end;
    end.summary = SummarizeRun(mission);
    end.strWords = FormatRunSummary(end.summary);
    // Without the folder, the lock is not taken and no page is written.
    end.bFolderFound = PathExists(strSaveFolder + L"/");
    if (!end.bFolderFound) {
        return end;
    }
    // A list run passes no run to the page. A request with an area shape passes its area over its
    // levels in place of its rectangle.
    std::optional<CViewerRun> run =
        bFromList ? std::nullopt
                  : std::optional(ViewerRunOf(accepted.TopLeft(), accepted.BottomRight()));
    if (run && accepted.m_pAreaShape) {
        run = ViewerRunOfArea(*accepted.m_pAreaShape, accepted.m_nMinLevel, accepted.m_nMaxLevel);
    }
    // The lock lives until the function returns, so the page is written while it is held. When the
    // place is already taken, nothing is written.
    const std::unique_ptr<CFolderLock> pPageLock = HoldViewerPage(accepted.m_saveFolder);
    if (pPageLock->PlaceTaken()) {
        end.strPageProblem =
            L"The viewer page was not written: " +
            Utf8ToWide(LockProblemText(PageLockPath(accepted.m_saveFolder), *pPageLock));
        return end;
    }
    const CResult<std::string> page = WriteViewerPage(PathOfWide(strSaveFolder), run);
    if (!page) {
        end.strPageProblem = L"The viewer page was not written: " + Utf8ToWide(page.Reason());
    } else {
        end.strPageHint = PageHint(strSaveFolder, Utf8ToWide(*page));
    }
    return end;
}
