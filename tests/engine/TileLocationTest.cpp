/*
 * Tests where a tile is saved and fetched from. The compiled URL templates must follow a fixed
 * shape, and indices outside the table must give no URL. TileFolderPath and TileFilePath must
 * build a tile's save path, in wide and in UTF-8 form, from the level and from the column and row,
 * each split into groups of 1024. A CDownloadTask with indices outside the table must fail, log
 * one line and create no folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "EngineTestSupport.h"
#include "engine/folder/SaveFolderLayout.h"
#include "engine/hosts/TileHostTable.h"
#include "engine/hosts/TileLocation.h"
#include "engine/run/DownloadTask.h"
#include "platform/Utf8.h"

namespace {

// The configured host of a template: between "http://" and the path.
std::wstring HostOf(const wchar_t* pszTemplate) {
    const std::wstring url = pszTemplate;
    const size_t nStart = std::wstring(L"http://").size();
    return url.substr(nStart, url.find(L"/vt/") - nStart);
}

TEST(TileUrlTable, RowsDifferInLayersAndLabelParametersColumnsOnlyInTheHost) {
    for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
        const wchar_t* pszRegional = g_strTileUrl[0][nServer];
        const wchar_t* pszInternational = g_strTileUrl[1][nServer];
        // Row 0 adds label parameters and a different layer version; apart from that, the
        // templates of one row differ only in their host.
        EXPECT_EQ(pszRegional, L"http://" + HostOf(pszRegional) +
                                   L"/vt/lyrs=m@187000000&hl=zh-CN&src=app&x={x}&y={y}&z={z}&"
                                   L"s=Galileo")
            << nServer;
        EXPECT_EQ(pszInternational, L"http://" + HostOf(pszInternational) +
                                        L"/vt/lyrs=m@196000000&x={x}&y={y}&z={z}&s=Galileo")
            << nServer;
        EXPECT_FALSE(HostOf(pszRegional).empty());
    }
}

TEST(TileUrlTable, IndicesOutsideTheTableGiveNoUrl) {
    const CTileHostTable table;
    // The last pair checks that the largest int32 server index is refused like any other index
    // past the end.
    const int32_t outside[][2] = {{-1, 0}, {2, 0}, {0, -1}, {0, 4}, {-1, -1}, {1, 2147483647}};
    for (const auto& indices : outside) {
        EXPECT_FALSE(table.TileUrl(indices[0], indices[1], {0, 0, 17}))
            << indices[0] << "," << indices[1];
    }
    // (1, 3) is the table's last entry, so it still gives a URL.
    EXPECT_TRUE(table.TileUrl(1, 3, {0, 0, 17}));
}

struct LocationCase {
    const char* name;
    std::wstring savePath;
    CTileIndex tile;
    int32_t language;
    int32_t server;
    std::wstring file;
    std::wstring urlPath;  // after the host
};

TEST(TileLocation, FolderFileAndUrlOfATile) {
    // Each index is split as index / 1024 then index % 1024: 431663 gives 421/559 and 198674 gives
    // 194/18. The URL keeps the row as given and uses zoom 17 - level. For -1025, the floor shift
    // gives -2 and the signed remainder gives -1.
    const LocationCase cases[] = {
        {"city tile, English, server 2",
         L"/data/maps",
         {843, 388, 7},
         1,
         2,
         L"/data/maps/tiles/7/0/843/0/388.png",
         L"/vt/lyrs=m@196000000&x=843&y=388&z=10&s=Galileo"},
        {"finest level, negative level in the folder",
         L"/data/maps",
         {431663, 198674, -2},
         1,
         0,
         L"/data/maps/tiles/-2/421/559/194/18.png",
         L"/vt/lyrs=m@196000000&x=431663&y=198674&z=19&s=Galileo"},
        {"world tile",
         L"maps",
         {0, 0, 17},
         1,
         1,
         L"maps/tiles/17/0/0/0/0.png",
         L"/vt/lyrs=m@196000000&x=0&y=0&z=0&s=Galileo"},
        {"column and row 1023 stay in the first group",
         L"m",
         {1023, 1023, 7},
         1,
         3,
         L"m/tiles/7/0/1023/0/1023.png",
         L"/vt/lyrs=m@196000000&x=1023&y=1023&z=10&s=Galileo"},
        {"column and row 1024 open the second group",
         L"m",
         {1024, 1024, 7},
         1,
         3,
         L"m/tiles/7/1/0/1/0.png",
         L"/vt/lyrs=m@196000000&x=1024&y=1024&z=10&s=Galileo"},
        {"first language, server 3, carries the label parameters",
         L"m",
         {843, 388, 7},
         0,
         3,
         L"m/tiles/7/0/843/0/388.png",
         L"/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=843&y=388&z=10&s=Galileo"},
        {"backslashes become slashes; a trailing one doubles",
         L"C:\\maps\\",
         {1, 2, 16},
         0,
         0,
         L"C:/maps//tiles/16/0/1/0/2.png",
         L"/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=1&y=2&z=1&s=Galileo"},
        // Outside any valid download, but the form is defined: floor shift, signed remainder.
        {"negative column",
         L"m",
         {-1, -1025, 7},
         1,
         0,
         L"m/tiles/7/-1/-1/-2/-1.png",
         L"/vt/lyrs=m@196000000&x=-1&y=-1025&z=10&s=Galileo"},
    };
    const CTileHostTable table;
    for (const LocationCase& c : cases) {
        const std::wstring folder = TileFolderPath(c.savePath, c.tile);
        EXPECT_EQ(TileFilePath(folder, c.tile), c.file) << c.name;
        // The file is the folder plus "/" plus its name, so the folder must be a prefix of the
        // file path.
        EXPECT_EQ(c.file.substr(0, folder.size() + 1), folder + L"/") << c.name;
        // The UTF-8 overload must give the UTF-8 form of the wide result.
        const std::string nativeFolder = TileFolderPath(WideToUtf8(c.savePath), c.tile);
        EXPECT_EQ(TileFilePath(nativeFolder, c.tile), WideToUtf8(c.file)) << c.name;
        EXPECT_EQ(table.TileUrl(c.language, c.server, c.tile),
                  WideToUtf8(L"http://" + HostOf(g_strTileUrl[c.language][c.server]) + c.urlPath))
            << c.name;
    }
}

using DownloadTaskRun = engine_test::CTempWorkDirTest;

TEST_F(DownloadTaskRun, IndicesOutsideTheTableFailWithALogLineAndTouchNothing) {
    engine_test::CLogCapture capture;
    // Language -1 is outside the table, so Run fails before anything is written under "maps".
    CDownloadTask task({843, 388, 7}, L"maps", -1, 0);
    EXPECT_FALSE(task.Run());
    // A failed Run still reports the tile it was made for.
    EXPECT_EQ(task.GetTileIndex(), (CTileIndex{843, 388, 7}));
    CDownloadTask beyond({843, 388, 7}, L"maps", 0, 4);
    EXPECT_FALSE(beyond.Run());

    EXPECT_FALSE(std::filesystem::exists(m_dir / "maps"));
    // Each refusal logs exactly one line, including the space before the newline.
    EXPECT_EQ(capture.AllText(),
              L"No tile url for language -1 server 0, tile skipped!!! \n"
              L"No tile url for language 0 server 4, tile skipped!!! \n");
}

}  // namespace
