// The viewer page of a save folder: index.html beside tiles/, and its own files in viewer/
// (the page's script, the list of runs it shows, the map library and its licence). Opened from
// file:// it shows the saved tiles offline: fitted to the downloaded areas, zoom limited to the
// downloaded levels (the finest one enlarged beyond), missing tiles empty, every downloaded
// rectangle outlined. The page counts the tiles it loaded and failed to load in its body's
// data-loaded and data-failed attributes, and its zoom in data-zoom. Runs on the calling thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/ViewerRuns.h"

// Writes or renews the page. run is the download that just ended; it joins the runs listed in
// viewer/runs.tsv, so earlier downloads into the folder stay on the page. Without a run and
// without a list, the page shows what is on disk under tiles/. Every file is replaced whole,
// index.html last. Gives an empty text on success, else why not; an earlier page then still
// works as it did.
std::wstring WriteViewerPage(const std::wstring& saveFolder, const std::optional<CViewerRun>& run);

// The same, replacing only a page and a script that this program wrote (they carry its mark):
// a foreign index.html is kept and the page goes to orvelle-index.html beside it, whose name
// *pPageName then gets; a foreign viewer/viewer.js is kept and no page is written.
std::wstring WriteViewerPage(const std::wstring& saveFolder, const std::optional<CViewerRun>& run,
                             std::wstring* pPageName);

// What marks index.html as this program's page.
constexpr std::string_view kPageMark = R"(<meta name="generator" content="orvelle">)";

// The text of index.html for the runs.
std::string ViewerPageHtml(const std::vector<CViewerRun>& runs);
