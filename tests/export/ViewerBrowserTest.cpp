// The viewer page in a real browser: Debian's chromium, headless, loading the page from file://
// after a small download, with the tile server already stopped so that only the disk can
// answer. The page reports its loaded and failed tile counts in the DOM; a screenshot shows the
// demo tiles' colour.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "ExportTestSupport.h"
#include "export/ViewerPage.h"
#include "tests/common/ShellCommand.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using test_files::RunCommand;

// Two downloads into one folder, side by side: levels 7 and 8 of a city and of the country east
// of it. Their tile windows do not share a tile, so every tile shown belongs to one of them.
struct CArea {
    CCoord topLeft;
    CCoord bottomRight;
};
const CArea kAreas[] = {
    {CCoord(40.1, 116.2, 7), CCoord(39.8, 116.6, 8)},
    {CCoord(40.1, 116.8, 7), CCoord(39.8, 117.3, 8)},
};
constexpr int kFinestZoom = 10;  // level 7

// The demo tiles' background colour by level (the tile server tints each level of eight).
struct CTint {
    int32_t nLevel;
    unsigned char rgb[3];
};
constexpr CTint kTints[] = {{7, {0xF4, 0xE1, 0xE4}}, {8, {0xF2, 0xEF, 0xE9}}};

constexpr int kWindowSize = 600;
// Each browser run is ended by force after this long; a healthy one takes a few seconds.
constexpr int kBrowserTimeLimitSeconds = 120;

std::optional<fs::path> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        std::error_code ec;
        if (!folder.empty() && fs::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

class ViewerInBrowser : public test_files::CTempWorkingDirTest {
protected:
    void SetUp() override {
        m_browser = FindOnPath("chromium");
        if (!m_browser) {
            GTEST_SKIP() << "chromium is not installed (bash scripts/deps.sh installs it)";
        }
        for (const CArea& area : kAreas) {
            ASSERT_TRUE(export_test::DownloadArea(m_save, area.topLeft, area.bottomRight,
                                                  m_strUrlTemplatePath));
            ASSERT_EQ(WriteViewerPage(m_save, ViewerRunOf(area.topLeft, area.bottomRight)).Reason(),
                      "");
        }
    }

    // The browser, headless, on the page, with a profile of its own and every background
    // service that might reach the network off; ends by itself within the time limit.
    std::string Browse(const std::string& what, int* pStatus) const {
        const std::string command =
            "timeout -k 10 " + std::to_string(kBrowserTimeLimitSeconds) + " " + Quoted(*m_browser) +
            " --headless=new --no-sandbox --disable-gpu --no-first-run"
            " --disable-background-networking --disable-component-update --disable-sync"
            " --disable-default-apps --force-device-scale-factor=1 --hide-scrollbars"
            " --force-color-profile=srgb --window-size=" +
            std::to_string(kWindowSize) + "," + std::to_string(kWindowSize) +
            " --virtual-time-budget=5000 --user-data-dir=" + Quoted(m_dir / "profile") + " " +
            what + " " + Quoted("file://" + (m_save / "index.html").string()) + " 2>/dev/null";
        return RunCommand(command, pStatus);
    }

    // Fitted to both areas, the page shows the whole tile window of each at the level drawn
    // (the finest, enlarged, when zoomed beyond it), every tile from disk without an error.
    void ExpectEveryTileLoaded() const;

    std::optional<fs::path> m_browser;
    const fs::path m_save = m_dir / "save";
    std::string m_strUrlTemplatePath;  // empty: the demo server's own form, PNG tiles
};

// The same areas from a server that sends JPEG: the files keep their .png names.
class ViewerOfJpegTiles : public ViewerInBrowser {
protected:
    ViewerOfJpegTiles() { m_strUrlTemplatePath = "/xyz/{z}/{x}/{y}.jpg"; }
};

// The number in the first name="..." of the DOM; -1 when there is none.
int AttributeOf(const std::string& dom, const std::string& name) {
    const std::string start = name + "=\"";
    const size_t at = dom.find(start);
    int value = -1;
    if (at != std::string::npos) {
        const char* first = dom.data() + at + start.size();
        std::from_chars(first, dom.data() + dom.size(), value);
    }
    return value;
}

void ViewerInBrowser::ExpectEveryTileLoaded() const {
    int status = 0;
    const std::string dom = Browse("--dump-dom", &status);
    ASSERT_EQ(status, 0) << dom;
    const int zoom = AttributeOf(dom, "data-zoom");
    ASSERT_GE(zoom, kFinestZoom - 1) << "zoom limited to the downloaded levels: " << dom;
    ASSERT_LE(zoom, kFinestZoom + 2) << "two steps of enlargement at most: " << dom;

    const int32_t level = 17 - std::min(zoom, kFinestZoom);
    int64_t expected = 0;
    for (const CArea& area : kAreas) {
        expected += TileWindowAt(area.topLeft, area.bottomRight, level).TileCount();
    }
    EXPECT_EQ(AttributeOf(dom, "data-loaded"), expected) << dom;
    EXPECT_EQ(AttributeOf(dom, "data-failed"), 0) << dom;
}

TEST_F(ViewerInBrowser, LoadsEveryTileOfBothAreasFromDiskWithoutError) {
    ExpectEveryTileLoaded();
}

TEST_F(ViewerOfJpegTiles, ShowsEveryJpegTileSavedUnderItsPngName) {
    const fs::path tile = m_save / "tiles/7/0/843/0/388.png";
    ASSERT_EQ(test_files::ReadFile(tile).substr(0, 3), "\xFF\xD8\xFF") << "JPEG bytes on disk";
    ExpectEveryTileLoaded();
}

TEST_F(ViewerInBrowser, ShowsTheDemoTilesColour) {
    const fs::path shot = m_dir / "shot.png";
    int status = 0;
    Browse("--screenshot=" + Quoted(shot), &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(fs::exists(shot));
    if (const char* keep = std::getenv("ORVELLE_VIEWER_SHOT")) {
        fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);  // the README's picture
    }
    const std::string pixels = RunCommand("convert " + Quoted(shot) + " -depth 8 rgb:-", &status);
    ASSERT_EQ(status, 0) << "ImageMagick's convert reads the screenshot";
    ASSERT_EQ(pixels.size(), size_t{3} * kWindowSize * kWindowSize);

    // Much of the window is the background of the level shown; which one depends on the zoom the
    // page fitted, so count both and expect one to cover a large part.
    size_t best = 0;
    for (const CTint& tint : kTints) {
        size_t n = 0;
        for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
            n += static_cast<unsigned char>(pixels[i]) == tint.rgb[0] &&
                 static_cast<unsigned char>(pixels[i + 1]) == tint.rgb[1] &&
                 static_cast<unsigned char>(pixels[i + 2]) == tint.rgb[2];
        }
        best = std::max(best, n);
    }
    EXPECT_GT(best, size_t{kWindowSize} * kWindowSize / 8)
        << "pixels of a demo tile's background colour";
}

}  // namespace
