// The viewer page of a save folder: index.html beside tiles/, and its own files in viewer/
// (the page's script, the list of runs it shows, the map library and its licence). Opened from
// file:// it shows the saved tiles offline: fitted to the downloaded areas, zoom limited to the
// downloaded levels (the finest one enlarged beyond), missing tiles empty, every downloaded
// rectangle outlined. The page counts the tiles it loaded and failed to load in its body's
// data-loaded and data-failed attributes, and its zoom in data-zoom. Runs on the calling thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/ViewerRuns.h"
#include "platform/Result.h"

// Writes or renews the page. run is the download that just ended; it joins the runs listed in
// viewer/runs.tsv, so earlier downloads into the folder stay on the page. Without a run and
// without a list, the page shows what is on disk under tiles/. Every file is replaced whole,
// index.html last; on a failure an earlier page still works as it did. Only a page and a script
// that this program wrote (they carry its mark) are replaced: beside a foreign index.html the
// page goes to orvelle-index.html, and with a foreign viewer/viewer.js no page is written. Gives
// the name of the page written.
CResult<std::string> WriteViewerPage(const std::filesystem::path& saveFolder,
                                     const std::optional<CViewerRun>& run);

// What marks index.html as this program's page.
constexpr std::string_view kPageMark = R"(<meta name="generator" content="orvelle">)";

// The text of index.html for the runs.
std::string ViewerPageHtml(const std::vector<CViewerRun>& runs);
