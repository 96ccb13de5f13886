#include "app/common/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
protected:
    std::wstring Path() const { return m_path.wstring(); }
    void Store(const std::string& bytes) const { test_files::WriteFile(m_path, bytes); }
    std::string Bytes() const { return test_files::ReadFile(m_path); }

    test_files::CTempFolder m_tempFolder{"orvelle-settings"};
    const fs::path m_path = m_tempFolder.Path() / "DownLoadCfg.ini";
};

void ExpectSame(const CSettingsValues& actual, const CSettingsValues& expected,
                const std::string& name) {
    EXPECT_EQ(actual.m_dLtLon, expected.m_dLtLon) << name;
    EXPECT_EQ(actual.m_dLtLat, expected.m_dLtLat) << name;
    EXPECT_EQ(actual.m_dRbLon, expected.m_dRbLon) << name;
    EXPECT_EQ(actual.m_dRbLat, expected.m_dRbLat) << name;
    EXPECT_EQ(actual.m_nMinLevel, expected.m_nMinLevel) << name;
    EXPECT_EQ(actual.m_nMaxLevel, expected.m_nMaxLevel) << name;
    EXPECT_EQ(actual.m_nServer, expected.m_nServer) << name;
    EXPECT_EQ(actual.m_nLanguage, expected.m_nLanguage) << name;
    EXPECT_EQ(actual.m_strSaveFolder, expected.m_strSaveFolder) << name;
    EXPECT_EQ(actual.m_nTaskNo, expected.m_nTaskNo) << name;
    EXPECT_EQ(actual.m_bSkipSaved, expected.m_bSkipSaved) << name;
}

TEST_F(SettingsFile, DefaultsWithoutAFile) {
    const CSettingsValues values = LoadSettings(Path());
    EXPECT_EQ(values.m_dLtLon, 0.0);
    EXPECT_EQ(values.m_dRbLat, 0.0);
    EXPECT_EQ(values.m_nMinLevel, -2);
    EXPECT_EQ(values.m_nMaxLevel, 17);
    EXPECT_EQ(values.m_nServer, 0);
    EXPECT_EQ(values.m_nLanguage, 0);
    EXPECT_EQ(values.m_strSaveFolder, L"");
    EXPECT_EQ(values.m_nTaskNo, 16u);
    EXPECT_FALSE(values.m_bSkipSaved);
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(SettingsFile, SavesTheKeysInOrderAndReadsThemBack) {
    CSettingsValues saved;
    saved.m_dLtLon = 116.39;
    saved.m_dLtLat = 40.0;
    saved.m_dRbLon = 151.2093;
    saved.m_dRbLat = -33.8688;
    saved.m_nMinLevel = 3;
    saved.m_nMaxLevel = 9;
    saved.m_nServer = 3;
    saved.m_nLanguage = 1;
    saved.m_strSaveFolder = L"/data/tiles/";
    saved.m_nTaskNo = 8;
    saved.m_bSkipSaved = true;
    ASSERT_TRUE(SaveSettings(saved, Path()));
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
    ExpectSame(LoadSettings(Path()), saved, "round trip");
}

TEST_F(SettingsFile, StoredTextsReadAsTheDialogExpects) {
    struct Case {
        const char* name;
        const char* line;
        void (*expect)(CSettingsValues&);
    };
    const Case cases[] = {
        {"coordinate cut to 19 characters", "LT_LON=12345678901234567890",
         [](CSettingsValues& v) { v.m_dLtLon = 1234567890123456789.0; }},
        {"coordinate with trailing junk", "LT_LAT= -12.5abc",
         [](CSettingsValues& v) { v.m_dLtLat = -12.5; }},
        {"coordinate that is no number", "RB_LON=abc", [](CSettingsValues&) {}},
        {"coordinate with an exponent", "RB_LAT=1e2", [](CSettingsValues& v) { v.m_dRbLat = 100; }},
        {"hexadecimal coordinate as atof reads it", "RB_LAT=0x10",
         [](CSettingsValues& v) { v.m_dRbLat = 16; }},
        {"level that is no number", "MinLevel=abc", [](CSettingsValues& v) { v.m_nMinLevel = 0; }},
        {"level out of range kept", "MaxLevel=40", [](CSettingsValues& v) { v.m_nMaxLevel = 40; }},
        {"task count above 16 kept", "TaskNo=100", [](CSettingsValues& v) { v.m_nTaskNo = 100; }},
        {"negative task count stored unsigned", "TaskNo=-1",
         [](CSettingsValues& v) { v.m_nTaskNo = 4294967295u; }},
        {"server index past the list", "MapServer=9",
         [](CSettingsValues& v) { v.m_nServer = NO_SELECTION; }},
        {"server index -1", "MapServer=-1", [](CSettingsValues& v) { v.m_nServer = NO_SELECTION; }},
        {"last server", "MapServer=3", [](CSettingsValues& v) { v.m_nServer = 3; }},
        {"language index past the list", "MapLanguage=2",
         [](CSettingsValues& v) { v.m_nLanguage = NO_SELECTION; }},
        {"skipping off", "SkipSaved=0", [](CSettingsValues&) {}},
        {"skipping on", "SkipSaved=1", [](CSettingsValues& v) { v.m_bSkipSaved = true; }},
        {"skipping as any other number", "SkipSaved=2",
         [](CSettingsValues& v) { v.m_bSkipSaved = true; }},
        {"skipping as text", "SkipSaved=yes", [](CSettingsValues&) {}},
    };
    for (const Case& c : cases) {
        Store(std::string("[DownLoadCfg]\n") + c.line + "\n");
        CSettingsValues expected;
        c.expect(expected);
        ExpectSame(LoadSettings(Path()), expected, c.name);
    }
}

TEST_F(SettingsFile, SaveFolderIsReadUpTo259Characters) {
    CSettingsValues saved;
    saved.m_strSaveFolder = L"/" + std::wstring(300, L'a');
    ASSERT_TRUE(SaveSettings(saved, Path()));
    EXPECT_EQ(LoadSettings(Path()).m_strSaveFolder, saved.m_strSaveFolder.substr(0, 259));
}

TEST_F(SettingsFile, KeysMatchWithoutRegardToCaseAndAreReplacedInPlace) {
    Store("[downloadcfg]\nlt_lon=5.5\ntaskno=9\nmapserver=2\n");
    const CSettingsValues loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.m_dLtLon, 5.5);
    EXPECT_EQ(loaded.m_nTaskNo, 9u);
    EXPECT_EQ(loaded.m_nServer, 2);

    CSettingsValues saved = loaded;
    saved.m_strSaveFolder = L"/t/";
    saved.m_nTaskNo = 4;
    ASSERT_TRUE(SaveSettings(saved, Path()));
    const std::string bytes = Bytes();
    EXPECT_EQ(bytes.find("[DownLoadCfg]"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.rfind("[downloadcfg]\nlt_lon=5.5000000000\ntaskno=4\nmapserver=2\n", 0), 0u)
        << bytes;
    ExpectSame(LoadSettings(Path()), saved, "after save");
}

TEST_F(SettingsFile, OtherLinesOfTheFileAreLeftAlone) {
    Store(
        "; written by hand\r\n"
        "[Window]\r\n"
        "TaskNo=99\r\n"
        "\r\n"
        "[DownLoadCfg]\r\n"
        "Comment=keep me\r\n"
        "TaskNo=5\r\n");
    CSettingsValues saved;
    saved.m_strSaveFolder = L"/t/";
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
    CSettingsValues saved;
    saved.m_strSaveFolder = L"/home/\u00fcser/\u5730\u56fe \u041a\u0430\u0440\u0442\u044b/";
    ASSERT_TRUE(SaveSettings(saved, Path()));
    EXPECT_NE(Bytes().find("SaveFolder=/home/\xc3\xbcser/\xe5\x9c\xb0\xe5\x9b\xbe "
                           "\xd0\x9a\xd0\xb0\xd1\x80\xd1\x82\xd1\x8b/\n"),
              std::string::npos);
    EXPECT_EQ(LoadSettings(Path()).m_strSaveFolder, saved.m_strSaveFolder);
}

TEST_F(SettingsFile, NoSelectionIsWrittenAsMinusOne) {
    CSettingsValues saved;
    saved.m_nServer = NO_SELECTION;
    saved.m_nLanguage = NO_SELECTION;
    saved.m_strSaveFolder = L"/t/";
    ASSERT_TRUE(SaveSettings(saved, Path()));
    EXPECT_NE(Bytes().find("MapServer=-1\nMapLanguage=-1\n"), std::string::npos);
    const CSettingsValues loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.m_nServer, NO_SELECTION);
    EXPECT_EQ(loaded.m_nLanguage, NO_SELECTION);
}

// A folder text holding a line break could otherwise plant keys of its own in the file.
TEST_F(SettingsFile, SaveFolderWithALineBreakIsRefused) {
    CSettingsValues first;
    first.m_strSaveFolder = L"/old/";
    ASSERT_TRUE(SaveSettings(first, Path()));
    CSettingsValues second = first;
    second.m_strSaveFolder = L"/new/\nTaskNo=1";
    second.m_nTaskNo = 6;
    EXPECT_FALSE(SaveSettings(second, Path()));
    const CSettingsValues loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.m_strSaveFolder, L"/old/");
    EXPECT_EQ(loaded.m_nTaskNo, 6u);
    EXPECT_EQ(Bytes().find("TaskNo=1\n"), std::string::npos);
}

}  // namespace
