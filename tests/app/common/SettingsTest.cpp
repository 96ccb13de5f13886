/*
 * Checks LoadSettings and SaveSettings, which read a CDownloadRequest from the [DownLoadCfg]
 * section of an ini file and write it back. The SettingsFile fixture gives each test a temporary
 * folder and a settings path inside it; Store writes raw bytes there and Bytes reads them back.
 * The cases cover defaults when no file exists, the fixed key order, lenient reading of stored
 * texts, keys appended only once set, keys matched without regard to case and replaced in place,
 * foreign lines and line endings kept, one file replacement per save, and a folder with a line
 * break refused.
 */
#include "app/common/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/common/TileChoices.h"
#include "tests/common/ReplacementCounter.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
protected:
    // The path is returned as a wide string because LoadSettings and SaveSettings take it that
    // way.
    std::wstring Path() const { return m_path.wstring(); }
    // Store replaces the whole file, so each case starts from exactly the bytes it wrote.
    void Store(const std::string& bytes) const { test_files::WriteFile(m_path, bytes); }
    std::string Bytes() const { return test_files::ReadFile(m_path); }

    // Members are initialised in declaration order, and m_path is built from this folder's path,
    // so this member must stay above m_path.
    test_files::CTempFolder m_tempFolder{"orvelle-settings"};
    const fs::path m_path = m_tempFolder.Path() / "DownLoadCfg.ini";
};

// Compares the request field by field, so a failure names the field; the refresh age and the area
// file are left out and checked by their own tests.
void ExpectSame(const CDownloadRequest& actual, const CDownloadRequest& expected,
                const std::string& name) {
    EXPECT_EQ(actual.m_area.dWest, expected.m_area.dWest) << name;
    EXPECT_EQ(actual.m_area.dNorth, expected.m_area.dNorth) << name;
    EXPECT_EQ(actual.m_area.dEast, expected.m_area.dEast) << name;
    EXPECT_EQ(actual.m_area.dSouth, expected.m_area.dSouth) << name;
    EXPECT_EQ(actual.m_nMinLevel, expected.m_nMinLevel) << name;
    EXPECT_EQ(actual.m_nMaxLevel, expected.m_nMaxLevel) << name;
    EXPECT_EQ(actual.m_nServer, expected.m_nServer) << name;
    EXPECT_EQ(actual.m_nLanguage, expected.m_nLanguage) << name;
    EXPECT_EQ(actual.WideSaveFolder(), expected.WideSaveFolder()) << name;
    EXPECT_EQ(actual.m_nTaskNo, expected.m_nTaskNo) << name;
    EXPECT_EQ(actual.m_bSkipSaved, expected.m_bSkipSaved) << name;
    EXPECT_EQ(actual.m_nConnections, expected.m_nConnections) << name;
}

TEST_F(SettingsFile, DefaultsWithoutAFile) {
    // With no file, the levels default to -2 and 17, the task count to 16, and the save folder is
    // empty.
    const CDownloadRequest values = LoadSettings(Path());
    EXPECT_EQ(values.m_area.dWest, 0.0);
    EXPECT_EQ(values.m_area.dSouth, 0.0);
    EXPECT_EQ(values.m_nMinLevel, -2);
    EXPECT_EQ(values.m_nMaxLevel, 17);
    EXPECT_EQ(values.m_nServer, 0);
    EXPECT_EQ(values.m_nLanguage, 0);
    EXPECT_EQ(values.WideSaveFolder(), L"");
    EXPECT_EQ(values.m_nTaskNo, 16u);
    EXPECT_FALSE(values.m_bSkipSaved);
    // Loading alone must not create the file.
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(SettingsFile, SavesTheKeysInOrderAndReadsThemBack) {
    CDownloadRequest saved;
    saved.m_area.dWest = 116.39;
    saved.m_area.dNorth = 40.0;
    saved.m_area.dEast = 151.2093;
    saved.m_area.dSouth = -33.8688;
    saved.m_nMinLevel = 3;
    saved.m_nMaxLevel = 9;
    saved.m_nServer = 3;
    saved.m_nLanguage = 1;
    saved.SetWideSaveFolder(L"/data/tiles/");
    saved.m_nTaskNo = 8;
    saved.m_bSkipSaved = true;
    ASSERT_TRUE(SaveSettings(saved, Path()));
    // Keys come in a fixed order, with coordinates at ten decimals: LT_LON holds west, LT_LAT
    // north, RB_LON east and RB_LAT south. No Connections line appears, since the cap was never
    // set.
    EXPECT_EQ(Bytes(),
              "[DownLoadCfg]\n"
              "LT_LON=116.3900000000\n"
              "LT_LAT=40.0000000000\n"
              "RB_LON=151.2093000000\n"
              "RB_LAT=-33.8688000000\n"
              "MinLevel=3\n"
              "MaxLevel=9\n"
              "MapServer=3\n"
              "MapLanguage=1\n"
              "SaveFolder=/data/tiles/\n"
              "TaskNo=8\n"
              "SkipSaved=1\n");
    // Reading the written file gives back every compared field.
    ExpectSame(LoadSettings(Path()), saved, "round trip");
}

TEST_F(SettingsFile, StoredTextsReadAsTheDialogExpects) {
    struct Case {
        const char* name;
        const char* line;
        void (*expect)(CDownloadRequest&);
    };
    // Each case stores a file with its one line and builds the expected request by applying the
    // lambda to a default one. Coordinates read as atof reads them: leading space is skipped,
    // trailing junk dropped, exponents and hex accepted, only the first 19 characters taken, and a
    // text with no number leaves the default. A level with no number reads as 0, not the default.
    // Out-of-range levels and task counts are kept, and a task count of -1 wraps to 4294967295. A
    // server or language index outside its list becomes NO_SELECTION.
    const Case cases[] = {
        {"coordinate cut to 19 characters", "LT_LON=12345678901234567890",
         [](CDownloadRequest& v) { v.m_area.dWest = 1234567890123456789.0; }},
        {"coordinate with trailing junk", "LT_LAT= -12.5abc",
         [](CDownloadRequest& v) { v.m_area.dNorth = -12.5; }},
        {"coordinate that is no number", "RB_LON=abc", [](CDownloadRequest&) {}},
        {"coordinate with an exponent", "RB_LAT=1e2",
         [](CDownloadRequest& v) { v.m_area.dSouth = 100; }},
        {"hexadecimal coordinate as atof reads it", "RB_LAT=0x10",
         [](CDownloadRequest& v) { v.m_area.dSouth = 16; }},
        {"level that is no number", "MinLevel=abc", [](CDownloadRequest& v) { v.m_nMinLevel = 0; }},
        {"level out of range kept", "MaxLevel=40", [](CDownloadRequest& v) { v.m_nMaxLevel = 40; }},
        {"task count above 16 kept", "TaskNo=100", [](CDownloadRequest& v) { v.m_nTaskNo = 100; }},
        {"negative task count stored unsigned", "TaskNo=-1",
         [](CDownloadRequest& v) { v.m_nTaskNo = 4294967295u; }},
        {"server index past the list", "MapServer=9",
         [](CDownloadRequest& v) { v.m_nServer = NO_SELECTION; }},
        {"server index -1", "MapServer=-1",
         [](CDownloadRequest& v) { v.m_nServer = NO_SELECTION; }},
        {"last server", "MapServer=3", [](CDownloadRequest& v) { v.m_nServer = 3; }},
        {"language index past the list", "MapLanguage=2",
         [](CDownloadRequest& v) { v.m_nLanguage = NO_SELECTION; }},
        {"skipping off", "SkipSaved=0", [](CDownloadRequest&) {}},
        {"skipping on", "SkipSaved=1", [](CDownloadRequest& v) { v.m_bSkipSaved = true; }},
        {"skipping as any other number", "SkipSaved=2",
         [](CDownloadRequest& v) { v.m_bSkipSaved = true; }},
        {"skipping as text", "SkipSaved=yes", [](CDownloadRequest&) {}},
        {"connection cap", "Connections=2", [](CDownloadRequest& v) { v.m_nConnections = 2; }},
        {"connection cap above the most kept", "Connections=99",
         [](CDownloadRequest& v) { v.m_nConnections = 99; }},
        {"connection cap as text", "Connections=few", [](CDownloadRequest&) {}},
    };
    // SkipSaved is on for any nonzero number and off for text. A connection cap keeps any number,
    // even above the most, and ignores text.
    for (const Case& c : cases) {
        Store(std::string("[DownLoadCfg]\n") + c.line + "\n");
        CDownloadRequest expected;
        c.expect(expected);
        ExpectSame(LoadSettings(Path()), expected, c.name);
    }
}

// Only a whole number from 0 to 36500 counts, taken as days: 36500 × 86400 = 3,153,600,000
// seconds, beyond a 32-bit int. Anything else, including 3x and an empty value, turns refreshing
// off as -1.
TEST_F(SettingsFile, RefreshDaysAreReadWholeAndWrittenOnceChosen) {
    const struct {
        const char* line;
        int64_t nAgeSeconds;
    } cases[] = {
        {"RefreshDays=30", 30 * 86400},
        {"RefreshDays=0", 0},
        {"RefreshDays=36500", 3153600000},
        {"RefreshDays=-1", -1},
        {"RefreshDays=36501", -1},
        {"RefreshDays=abc", -1},
        {"RefreshDays=3x", -1},
        {"RefreshDays=", -1},
    };
    for (const auto& c : cases) {
        Store(std::string("[DownLoadCfg]\n") + c.line + "\n");
        EXPECT_EQ(LoadSettings(Path()).m_nRefreshAgeSeconds, c.nAgeSeconds) << c.line;
    }

    // Starting without a file shows where a fresh save places the key: right after SkipSaved.
    std::filesystem::remove(Path());
    CDownloadRequest saved;
    saved.m_nRefreshAgeSeconds = 7 * 86400;
    ASSERT_TRUE(SaveSettings(saved, Path()));
    EXPECT_TRUE(Bytes().ends_with("SkipSaved=0\nRefreshDays=7\n")) << Bytes();
    EXPECT_EQ(LoadSettings(Path()).m_nRefreshAgeSeconds, 7 * 86400);
    // Turned off, the key stays and says so.
    saved.m_nRefreshAgeSeconds = -1;
    ASSERT_TRUE(SaveSettings(saved, Path()));
    EXPECT_TRUE(Bytes().ends_with("SkipSaved=0\nRefreshDays=-1\n")) << Bytes();
}

TEST_F(SettingsFile, AConnectionCapIsWrittenAfterTheOtherKeysOnceSet) {
    CDownloadRequest saved;
    saved.m_nConnections = 3;
    ASSERT_TRUE(SaveSettings(saved, Path()));
    // A nonzero cap is written right after SkipSaved.
    EXPECT_NE(Bytes().find("SkipSaved=0\nConnections=3\n"), std::string::npos) << Bytes();
    ExpectSame(LoadSettings(Path()), saved, "cap set");
    // Taken off, the key stays and says so: an old cap never comes back by itself.
    saved.m_nConnections = 0;
    ASSERT_TRUE(SaveSettings(saved, Path()));
    EXPECT_NE(Bytes().find("SkipSaved=0\nConnections=0\n"), std::string::npos) << Bytes();

    // A file that holds the section but no Connections key, saved with a cap of 0, gets no key at
    // all, unlike the file above, which already held one.
    Store("[DownLoadCfg]\n");
    ASSERT_TRUE(SaveSettings(saved, Path()));
    EXPECT_EQ(Bytes().find("Connections"), std::string::npos) << Bytes();
}

// A 301-character folder is written whole, but only its first 259 characters come back.
TEST_F(SettingsFile, SaveFolderIsReadUpTo259Characters) {
    CDownloadRequest saved;
    saved.SetWideSaveFolder(L"/" + std::wstring(300, L'a'));
    ASSERT_TRUE(SaveSettings(saved, Path()));
    EXPECT_EQ(LoadSettings(Path()).WideSaveFolder(), saved.WideSaveFolder().substr(0, 259));
}

TEST_F(SettingsFile, KeysMatchWithoutRegardToCaseAndAreReplacedInPlace) {
    // The section name and the keys match whatever their case.
    Store("[downloadcfg]\nlt_lon=5.5\ntaskno=9\nmapserver=2\n");
    const CDownloadRequest loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.m_area.dWest, 5.5);
    EXPECT_EQ(loaded.m_nTaskNo, 9u);
    EXPECT_EQ(loaded.m_nServer, 2);

    CDownloadRequest saved = loaded;
    saved.SetWideSaveFolder(L"/t/");
    saved.m_nTaskNo = 4;
    ASSERT_TRUE(SaveSettings(saved, Path()));
    const std::string bytes = Bytes();
    // The save adds no second section. The three existing lowercase lines stay first, keep their
    // spelling, and take the new task count and a ten-decimal longitude.
    EXPECT_EQ(bytes.find("[DownLoadCfg]"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.rfind("[downloadcfg]\nlt_lon=5.5000000000\ntaskno=4\nmapserver=2\n", 0), 0u)
        << bytes;
    ExpectSame(LoadSettings(Path()), saved, "after save");
}

TEST_F(SettingsFile, OtherLinesOfTheFileAreLeftAlone) {
    // TaskNo under [Window] belongs to another section and stays 99; only the one in [DownLoadCfg]
    // changes. The missing keys are appended after that section's last line with the file's own
    // CRLF endings, and the comment and the foreign key survive.
    Store(
        "; written by hand\r\n"
        "[Window]\r\n"
        "TaskNo=99\r\n"
        "\r\n"
        "[DownLoadCfg]\r\n"
        "Comment=keep me\r\n"
        "TaskNo=5\r\n");
    CDownloadRequest saved;
    saved.SetWideSaveFolder(L"/t/");
    saved.m_nTaskNo = 12;
    ASSERT_TRUE(SaveSettings(saved, Path()));
    EXPECT_EQ(Bytes(),
              "; written by hand\r\n"
              "[Window]\r\n"
              "TaskNo=99\r\n"
              "\r\n"
              "[DownLoadCfg]\r\n"
              "Comment=keep me\r\n"
              "TaskNo=12\r\n"
              "LT_LON=0.0000000000\r\n"
              "LT_LAT=0.0000000000\r\n"
              "RB_LON=0.0000000000\r\n"
              "RB_LAT=0.0000000000\r\n"
              "MinLevel=-2\r\n"
              "MaxLevel=17\r\n"
              "MapServer=0\r\n"
              "MapLanguage=0\r\n"
              "SaveFolder=/t/\r\n"
              "SkipSaved=0\r\n");
}

TEST_F(SettingsFile, SaveFolderWithNonAsciiCharactersRoundTrips) {
    CDownloadRequest saved;
    // The folder is written as UTF-8 and reads back as the same wide text.
    saved.SetWideSaveFolder(L"/home/\u00fcser/\u5730\u56fe \u041a\u0430\u0440\u0442\u044b/");
    ASSERT_TRUE(SaveSettings(saved, Path()));
    EXPECT_NE(Bytes().find("SaveFolder=/home/\xc3\xbcser/\xe5\x9c\xb0\xe5\x9b\xbe "
                           "\xd0\x9a\xd0\xb0\xd1\x80\xd1\x82\xd1\x8b/\n"),
              std::string::npos);
    EXPECT_EQ(LoadSettings(Path()).WideSaveFolder(), saved.WideSaveFolder());
}

TEST_F(SettingsFile, NoSelectionIsWrittenAsMinusOne) {
    CDownloadRequest saved;
    saved.m_nServer = NO_SELECTION;
    saved.m_nLanguage = NO_SELECTION;
    saved.SetWideSaveFolder(L"/t/");
    ASSERT_TRUE(SaveSettings(saved, Path()));
    // NO_SELECTION is stored as -1 and read back as NO_SELECTION.
    EXPECT_NE(Bytes().find("MapServer=-1\nMapLanguage=-1\n"), std::string::npos);
    const CDownloadRequest loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.m_nServer, NO_SELECTION);
    EXPECT_EQ(loaded.m_nLanguage, NO_SELECTION);
}

// A folder text holding a line break could otherwise plant keys of its own in the file.
TEST_F(SettingsFile, SaveFolderWithALineBreakIsRefused) {
    CDownloadRequest first;
    first.SetWideSaveFolder(L"/old/");
    ASSERT_TRUE(SaveSettings(first, Path()));
    CDownloadRequest second = first;
    second.SetWideSaveFolder(L"/new/\nTaskNo=1");
    second.m_nTaskNo = 6;
    // The save reports failure, yet the other keys are still written: the stored folder stays
    // /old/ while the task count becomes 6, and the text after the break never reaches the file as
    // a key.
    EXPECT_FALSE(SaveSettings(second, Path()));
    const CDownloadRequest loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.WideSaveFolder(), L"/old/");
    EXPECT_EQ(loaded.m_nTaskNo, 6u);
    EXPECT_EQ(Bytes().find("TaskNo=1\n"), std::string::npos);
}

// Saving once replaced the file once for each key, so a reader could meet half a save.
TEST_F(SettingsFile, SavingReplacesTheFileOnceAndKeepsForeignLinesByteForByte) {
    const std::string before =
        "; written by hand\r\n"
        "[Window]\r\n"
        "TaskNo=99\r\n"
        "\r\n"
        "[DownLoadCfg]\r\n"
        "# a note\r\n"
        "TaskNo=5\r\n"
        "\r\n"
        "[TileHosts]\r\n"
        "UserAgent=Mirror/1.0\r\n";
    Store(before);
    // Counts how many times the file at m_path is replaced; the whole save must replace it exactly
    // once.
    test_files::CReplacementCounter replacements(m_path);
    ASSERT_TRUE(replacements.IsWatching());
    CDownloadRequest saved;
    saved.m_saveFolder = "/t/";
    saved.m_nTaskNo = 12;
    ASSERT_TRUE(SaveSettings(saved, Path()));
    EXPECT_EQ(replacements.Count(), 1);
    const std::string bytes = Bytes();
    // Foreign lines keep their bytes. The new keys go inside the section after TaskNo, and the
    // blank line and the [TileHosts] section still follow SkipSaved.
    EXPECT_EQ(bytes.rfind(
                  "; written by hand\r\n[Window]\r\nTaskNo=99\r\n\r\n[DownLoadCfg]\r\n# a note\r\n"
                  "TaskNo=12\r\nLT_LON=0.0000000000\r\n",
                  0),
              0u)
        << bytes;
    EXPECT_TRUE(bytes.ends_with("SkipSaved=0\r\n\r\n[TileHosts]\r\nUserAgent=Mirror/1.0\r\n"))
        << bytes;
}

// The file the window writes reads into a request that is written back unchanged.
TEST_F(SettingsFile, AStoredRequestIsWrittenBackByteForByte) {
    const std::string stored =
        "[DownLoadCfg]\n"
        "LT_LON=-180.0000000000\n"
        "LT_LAT=85.0000000000\n"
        "RB_LON=151.2093000000\n"
        "RB_LAT=-33.8688000000\n"
        "MinLevel=-2\n"
        "MaxLevel=17\n"
        "MapServer=-1\n"
        "MapLanguage=1\n"
        "SaveFolder=/home/\xc3\xbcser/\xe5\x9c\xb0\xe5\x9b\xbe/\n"
        "TaskNo=40\n"
        "SkipSaved=1\n";
    Store(stored);
    const CDownloadRequest loaded = LoadSettings(Path());
    // CGeoRect lists north, west, south and east, so the values of LT_LAT, LT_LON, RB_LAT and
    // RB_LON land in that order.
    EXPECT_EQ(loaded.m_area, (CGeoRect{85.0, -180.0, -33.8688, 151.2093}));
    // The folder keeps the stored UTF-8 bytes unchanged.
    EXPECT_EQ(loaded.m_saveFolder, "/home/\xc3\xbcser/\xe5\x9c\xb0\xe5\x9b\xbe/");
    ASSERT_TRUE(SaveSettings(loaded, Path()));
    // A server of -1 reads as NO_SELECTION and is written back as -1, so the whole text matches.
    EXPECT_EQ(Bytes(), stored);
}

}  // namespace

namespace {

// The area file's key comes after the others once there is an area, and stays (empty) when it
// is dropped, so that the next load has none.
TEST_F(SettingsFile, TheAreaFileIsKeptInItsOwnKey) {
    // Once set, the path is appended after SkipSaved and reads back the same.
    CDownloadRequest request;
    request.m_areaFile = "/data/areas/district.geojson";
    ASSERT_TRUE(SaveSettings(request, Path()));
    EXPECT_TRUE(Bytes().ends_with("SkipSaved=0\nAreaFile=/data/areas/district.geojson\n"))
        << Bytes();
    EXPECT_EQ(LoadSettings(Path()).m_areaFile, request.m_areaFile);

    // Once cleared, the key stays with an empty value, and the next load finds no area file.
    request.m_areaFile.clear();
    ASSERT_TRUE(SaveSettings(request, Path()));
    EXPECT_TRUE(Bytes().ends_with("SkipSaved=0\nAreaFile=\n")) << Bytes();
    EXPECT_TRUE(LoadSettings(Path()).m_areaFile.empty());
}

}  // namespace
