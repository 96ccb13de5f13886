#include "app/common/RunEnd.h"

#include <optional>

#include "app/common/SaveFolderLock.h"
#include "export/ViewerPage.h"
#include "export/ViewerRuns.h"
#include "platform/FileSystem.h"

CRunEnd EndRun(const CMapDownloadMission& mission, const CMissionArgs& args, bool bFromList) {
    CRunEnd end;
    end.summary = SummarizeRun(mission);
    end.strWords = FormatRunSummary(end.summary);
    end.bFolderFound = PathExists(args.strSavePath + L"/");
    if (!end.bFolderFound) {
        return end;
    }
    const std::optional<CViewerRun> run =
        bFromList ? std::nullopt : std::optional(ViewerRunOf(args.topLeft, args.bottomRight));
    const std::unique_ptr<CFolderLock> pPageLock = HoldViewerPage(args.strSavePath);
    const std::wstring problem = WriteViewerPage(args.strSavePath, run);
    if (!problem.empty()) {
        end.strPageProblem = L"The viewer page was not written: " + problem;
    }
    return end;
}
