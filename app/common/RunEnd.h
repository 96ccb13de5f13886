// What a run leaves besides its tiles, the same after the window's download and the command's:
// the words about failed and already-saved tiles, and the viewer page in the save folder.
#pragma once

#include <string>

#include "app/common/DownloadRequest.h"
#include "app/common/RunSummary.h"
#include "engine/run/MapDownloadMission.h"

struct CRunEnd {
    CRunSummary summary;
    std::wstring strWords;  // what the summary says; empty when nothing failed or was skipped
    // The save folder exists. Without it no tile was saved (the summary says they failed), and
    // nothing is written into it.
    bool bFolderFound = false;
    // "The viewer page was not written: " and why; empty when it was, or when there is no folder.
    std::wstring strPageProblem;
    // "Open <absolute path>/index.html in a browser to see the map" once the page was written;
    // empty otherwise.
    std::wstring strPageHint;
};

// Call once every tile is reported or the workers have stopped. The page's list of runs gains
// the rectangle of the accepted request, unless the tiles came from a list. A page that cannot be
// written changes nothing that the run saved.
CRunEnd EndRun(const CMapDownloadMission& mission, const CDownloadRequest& accepted,
               bool bFromList);
