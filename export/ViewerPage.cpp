/*
 * Builds and writes a save folder's offline viewer: an HTML page, a script under viewer/, the run
 * list and a copy of the map library. WriteViewerPage turns the folder into '/'-separated text and
 * checks that the script and page it would replace carry this program's mark. It then merges the
 * run that just ended into the list read from disk, or derives one run from the tiles on disk, and
 * writes the library, script, list and page in that order, stopping at the first failure. The page
 * holds the runs as a script variable, and the separate script reads that variable, turns levels
 * into zooms and adds one tile layer per run, whose URLs follow the save folder's tile tree.
 */
#include "export/ViewerPage.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/folder/SaveFolderLayout.h"
#include "export/SavedTiles.h"
#include "export/ViewerAssets.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace {

// The first line of the script, which tells a script this program wrote from someone else's.
constexpr std::string_view kScriptMark = "// Shows the tiles saved beside this page, offline.";
// The runs' variable of the page, which pages of earlier versions, without the mark, carry too.
constexpr std::string_view kRunsVariable = "window.orvelleRuns";

// A file of viewer/ as the page links it.
std::string ViewerHref(std::string_view name) {
    // The link is relative to the page, which sits in the save folder beside viewer/, and the name
    // goes in as it is, without escaping.
    return std::string(kViewerFolderName) + '/' + std::string(name);
}

std::string LibraryHref(std::string_view name) {
    // This points into the library folder inside viewer/, the folder that CopyMapLibrary fills.
    return ViewerHref(kMapLibraryFolderName) + '/' + std::string(name);
}

// The page's behaviour; the runs come from index.html, which loads this after the library. Its
// tile path is the save folder's tree.
std::string ViewerScript() {
    // The C++ constants are spliced into the JavaScript text, so the script's tile paths match the
    // folder layout. The mark comes first so that IsOursOrAbsent recognises the file later. For
    // example, zoom 15 maps to level 2, and were the fan-out 100, x = 12345 would give the folders
    // 23 and 45. An empty run list returns before any map exists, leaving the body's counters at
    // 0. Past a run's finest native zoom, Leaflet enlarges that level's tiles for up to two more
    // steps.
    return std::string(kScriptMark) + R"js( The folder tree numbers levels opposite to
// the map's zoom: level = 17 - zoom.
(function () {
    'use strict';
    var kTopLevel = 17;
    var kOverZoom = 2;  // zoom steps beyond the finest level, enlarging its tiles
    var kTilesFolder = ')js" +
           std::string(kTilesFolderName) + R"js(';
    var kFanOut = )js" +
           std::to_string(kTileFolderFanOut) + R"js(;
    var kTileSuffix = ')js" +
           std::string(kTileFileSuffix) + R"js(';
    var runs = window.orvelleRuns || [];
    var state = document.body.dataset;
    var loaded = 0;
    var failed = 0;

    function zoomOf(level) {
        return kTopLevel - level;
    }

    function levelOf(zoom) {
        return kTopLevel - zoom;
    }

    function tilePath(c) {
        return kTilesFolder + '/' + levelOf(c.z) + '/' + (Math.floor(c.x / kFanOut) % kFanOut) +
            '/' + (c.x % kFanOut) + '/' + (Math.floor(c.y / kFanOut) % kFanOut) + '/' +
            (c.y % kFanOut) + kTileSuffix;
    }

    function count() {
        state.loaded = loaded;
        state.failed = failed;
    }

    if (runs.length === 0) {
        return;
    }
    var SavedTiles = L.TileLayer.extend({
        getTileUrl: function (coords) {
            return tilePath(coords);
        }
    });
    var finestZoom = Math.max.apply(null, runs.map(function (r) { return zoomOf(r.finestLevel); }));
    var coarsestZoom = Math.min.apply(null, runs.map(function (r) { return zoomOf(r.coarsestLevel); }));
    var map = L.map('map', {minZoom: coarsestZoom, maxZoom: finestZoom + kOverZoom});
    var all = null;
    runs.forEach(function (run) {
        var bounds = L.latLngBounds([run.south, run.west], [run.north, run.east]);
        all = all ? all.extend(bounds) : L.latLngBounds(bounds.getSouthWest(), bounds.getNorthEast());
        var layer = new SavedTiles('', {
            bounds: bounds,
            noWrap: true,
            minZoom: zoomOf(run.coarsestLevel),
            maxZoom: finestZoom + kOverZoom,
            minNativeZoom: zoomOf(run.coarsestLevel),
            maxNativeZoom: zoomOf(run.finestLevel)
        });
        layer.on('tileload', function () { loaded += 1; count(); });
        layer.on('tileerror', function () { failed += 1; count(); });
        layer.addTo(map);
        var outlineStyle = {color: '#c0392b', weight: 2, fill: false, interactive: false};
        (run.outline ? L.polygon(run.outline, outlineStyle) : L.rectangle(bounds, outlineStyle))
            .addTo(map);
    });
    map.on('zoomend', function () { state.zoom = map.getZoom(); });
    map.fitBounds(all);
    state.zoom = map.getZoom();
    count();
})();
)js";
}

// The outline as Leaflet's polygons of rings of [latitude, longitude]; only numbers reach the page.
std::string OutlineScript(const std::string& strOutline) {
    // ParseOutline gives nothing when any corner fails, so unreadable outline text is dropped
    // whole. The run then carries no outline key, and the script draws its box instead.
    const auto polygons = ParseOutline(strOutline);
    if (polygons.empty()) {
        return "";
    }
    // The leading comma continues the run's object literal that RunsScript has opened. Corners are
    // written latitude first, the reverse of the stored "longitude,latitude" order.
    std::string script = ", \"outline\": [";
    for (size_t p = 0; p < polygons.size(); ++p) {
        // The separator goes before every polygon but the first; the ring and corner loops below
        // follow the same pattern.
        script += p ? ", [" : "[";
        for (size_t r = 0; r < polygons[p].size(); ++r) {
            script += r ? ", [" : "[";
            for (size_t i = 0; i < polygons[p][r].size(); ++i) {
                script += (i ? ", [" : "[") + DegreesText(polygons[p][r][i].dLat) + ", " +
                          DegreesText(polygons[p][r][i].dLon) + "]";
            }
            script += "]";
        }
        script += "]";
    }
    return script + "]";
}

// The result is a JavaScript array literal assigned to the variable the viewer script reads. Every
// value passes through DegreesText or std::to_string, so only numbers enter the page. With no runs
// the array is empty, and the script then returns without building a map.
std::string RunsScript(const std::vector<CViewerRun>& runs) {
    std::string script = "window.orvelleRuns = [";
    for (size_t i = 0; i < runs.size(); ++i) {
        const CViewerRun& r = runs[i];
        script += (i ? ",\n    " : "\n    ");
        script += "{\"north\": " + DegreesText(r.dNorth) + ", \"west\": " + DegreesText(r.dWest) +
                  ", \"south\": " + DegreesText(r.dSouth) + ", \"east\": " + DegreesText(r.dEast) +
                  ", \"finestLevel\": " + std::to_string(r.nFinestLevel) +
                  ", \"coarsestLevel\": " + std::to_string(r.nCoarsestLevel) +
                  OutlineScript(r.strOutline) + "}";
    }
    return script + "\n];";
}

// Whether path may be replaced: it holds no file that can be read (what cannot be replaced
// either is then told by the write), or one this program wrote (by its mark).
bool IsOursOrAbsent(const std::string& path, std::string_view mark, std::string_view oldMark) {
    std::string text;
    if (ReadWholeFile(path, text) != EReadResult::Read) {
        return true;
    }
    // The mark is searched for anywhere in the file. An empty oldMark is skipped because find with
    // an empty string returns 0 and would match every file.
    return text.find(mark) != std::string::npos ||
           (!oldMark.empty() && text.find(oldMark) != std::string::npos);
}

// An absent or unreadable list shows no earlier run.
std::string ReadTextFile(const std::string& path) {
    std::string text;
    // The read's result is ignored: on failure the text stays empty, and ParseViewerRuns reads
    // that as no runs.
    ReadWholeFile(path, text);
    return text;
}

// The runs the page is to show.
CResult<std::vector<CViewerRun>> RunsToShow(const std::string& saveFolder,
                                            const std::string& listPath,
                                            const std::optional<CViewerRun>& run) {
    using CRunsResult = CResult<std::vector<CViewerRun>>;
    // The list always comes first. A new run is appended unless an equal one is already listed,
    // and the disk is scanned only when there is neither a new run nor any readable listed run.
    std::vector<CViewerRun> runs = ParseViewerRuns(ReadTextFile(listPath));
    if (run) {
        AddViewerRun(runs, *run);
    } else if (runs.empty()) {
        // saveFolder arrives as '/'-separated UTF-8 text, so it is turned back into a path for the
        // scan.
        const CResult<CSavedExtents> extents = FindSavedExtents(PathOfUtf8(saveFolder));
        if (!extents) {
            return CRunsResult::Failure(extents.Reason());
        }
        const std::optional<CViewerRun> onDisk = ViewerRunOfExtents(*extents);
        if (!onDisk) {
            return CRunsResult::Failure("There are no tiles to show under " + saveFolder + '/' +
                                        std::string(kTilesFolderName));
        }
        runs.push_back(*onDisk);
    }
    return runs;
}

}  // namespace

// The library script loads first and the inline runs next, because the viewer script uses both as
// soon as it runs. The mark placed in the head is what later calls test before replacing this
// page.
std::string ViewerPageHtml(const std::vector<CViewerRun>& runs) {
    return R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
)html" + std::string(kPageMark) +
           R"html(
<title>Saved map tiles</title>
<link rel="stylesheet" href=")html" +
           LibraryHref("leaflet.css") + R"html(">
<style>html, body, #map { height: 100%; margin: 0; }</style>
</head>
<body data-loaded="0" data-failed="0">
<div id="map"></div>
<script src=")html" +
           LibraryHref("leaflet.js") + R"html("></script>
<script>
)html" + RunsScript(runs) +
           R"html(
</script>
<script src=")html" +
           ViewerHref(kViewerScriptName) + R"html("></script>
</body>
</html>
)html";
}

CResult<std::string> WriteViewerPage(const std::filesystem::path& saveFolder,
                                     const std::optional<CViewerRun>& run) {
    using CPageResult = CResult<std::string>;
    // The paths are built as text, with '/' between the names, as the tile folders have them.
    std::string folder = Utf8OfPath(saveFolder);
    // Turning backslashes into '/' lets every later join use '/'. The trim stops at one character
    // so a root "/" survives; for example "C:\saves\" becomes "C:/saves".
    std::replace(folder.begin(), folder.end(), '\\', '/');
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::error_code ec;
    // The error_code form of exists returns false, instead of throwing, when the status cannot be
    // read, so that case also ends here.
    if (folder.empty() || !std::filesystem::exists(PathOfUtf8(folder + "/"), ec)) {
        return CPageResult::Failure("The save folder " + Utf8OfPath(saveFolder) +
                                    " does not exist");
    }
    const std::string viewer = folder + '/' + std::string(kViewerFolderName);
    const std::string listPath = viewer + '/' + std::string(kRunsListName);
    const std::string scriptPath = viewer + '/' + std::string(kViewerScriptName);
    // The script is checked before the page: a foreign script blocks every write, since any page
    // written here would load it.
    if (!IsOursOrAbsent(scriptPath, kScriptMark, {})) {
        return CPageResult::Failure(scriptPath +
                                    " was not written by this program; it is kept (move it away "
                                    "to have the page written)");
    }
    std::string pageName(kViewerPageName);
    // Passing the runs variable as the old mark lets a page that has that variable but lacks the
    // generator mark still count as this program's.
    if (!IsOursOrAbsent(folder + '/' + pageName, kPageMark, kRunsVariable)) {
        pageName = kOtherViewerPageName;  // someone else's page stays
        if (!IsOursOrAbsent(folder + '/' + pageName, kPageMark, kRunsVariable)) {
            return CPageResult::Failure(folder + '/' + std::string(kViewerPageName) + " and " +
                                        folder + '/' + pageName +
                                        " were not written by this program; both are kept");
        }
    }
    // The runs are worked out before anything is written, so a failure here leaves the folder
    // untouched.
    const CResult<std::vector<CViewerRun>> runs = RunsToShow(folder, listPath, run);
    if (!runs) {
        return CPageResult::Failure(runs.Reason());
    }
    // Each write runs only if the previous one succeeded, and the first failure's reason becomes
    // the result.
    CStatus status = CopyMapLibrary(PathOfUtf8(viewer + '/' + std::string(kMapLibraryFolderName)));
    if (status) {
        status = WriteFileAtomically(PathOfUtf8(scriptPath), ViewerScript());
    }
    if (status) {
        status = WriteFileAtomically(PathOfUtf8(listPath), ViewerRunsText(*runs));
    }
    if (status) {
        status = WriteFileAtomically(PathOfUtf8(folder + '/' + pageName), ViewerPageHtml(*runs));
    }
    // The result is the page's file name, not its path, so the caller learns whether the default
    // name or the alternate one was used.
    return status ? CPageResult(pageName) : CPageResult::Failure(status.Reason());
}
