/*
 * Checks the profile functions on a file in a temporary folder: reading keeps the rules of the
 * profile functions, writing changes only the affected lines and replaces the file through a
 * rename, refused input leaves the file unchanged, and CProfileFile answers from a single read.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "tests/common/ReplacementCounter.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;

class ProfileFile : public ::testing::Test {
protected:
    std::wstring Path() const { return m_path.wstring(); }

    void Store(const std::string& bytes) const { test_files::WriteFile(m_path, bytes); }
    std::string Bytes() const { return test_files::ReadFile(m_path); }
    std::wstring Read(const std::wstring& section, const std::wstring& key,
                      size_t nBuffer = 100) const {
        // The default dflt tells a missing key from a present empty one, and nBuffer counts the
        // terminator as the profile functions do.
        return GetPrivateProfileStringW(section, key, L"dflt", nBuffer, Path());
    }

    test_files::CTempFolder m_tempFolder{"orvelle-profile"};
    const fs::path m_folder = m_tempFolder.Path();
    // Members are set in declaration order, so m_folder and m_path follow the folder made by
    // m_tempFolder.
    const fs::path m_path = m_folder / "cfg.ini";
};

TEST_F(ProfileFile, ReadsValuesAsTheProfileFunctionsDo) {
    // The file starts with a byte order mark and uses CRLF; [cfg] later in the file matches the
    // same name as [Cfg], but only the first matching section is read.
    Store(
        "\xEF\xBB\xBF[Cfg]\r\n"
        "  Plain =  some value  \r\n"
        "Quoted=\" padded \"\r\n"
        "Single='x'\r\n"
        "Unmatched=\"x'\r\n"
        "Empty=\r\n"
        "Equals=a=b\r\n"
        "Wide=\xE4\xB8\xAD\xE6\x96\x87\r\n"
        "NoEquals\r\n"
        "[Other]\r\n"
        "Elsewhere=1\r\n"
        "[cfg]\r\n"
        "Second=2\r\n");
    struct Case {
        const char* name;
        std::wstring section, key, expected;
    };
    const Case cases[] = {
        {"trimmed", L"Cfg", L"Plain", L"some value"},
        {"section and key ignore case", L"CFG", L"plain", L"some value"},
        {"enclosing quotes stripped", L"Cfg", L"Quoted", L" padded "},
        {"single quotes stripped", L"Cfg", L"Single", L"x"},
        {"unmatched quotes kept", L"Cfg", L"Unmatched", L"\"x'"},
        {"present but empty", L"Cfg", L"Empty", L""},
        {"first '=' splits", L"Cfg", L"Equals", L"a=b"},
        {"UTF-8 decoded", L"Cfg", L"Wide", L"\u4e2d\u6587"},
        {"line without '=' is no key", L"Cfg", L"NoEquals", L"dflt"},
        {"key of another section", L"Cfg", L"Elsewhere", L"dflt"},
        {"only the first matching section counts", L"Cfg", L"Second", L"dflt"},
        {"missing section", L"None", L"Plain", L"dflt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.section, c.key), c.expected) << c.name;
    }
}

TEST_F(ProfileFile, KeysOfTheFirstMatchingSectionInFileOrder) {
    Store(
        "\xEF\xBB\xBF[Other]\r\n"
        "Skipped=1\r\n"
        "[hosts]\r\n"
        "; a comment is no key\r\n"
        "  Second = b\r\n"
        "First=a\r\n"
        "NoEquals\r\n"
        "=no name\r\n"
        "First=again\r\n"
        "[Hosts]\r\n"
        "Later=1\r\n");
    // Keys come in file order with duplicates kept; comments, lines without '=' and a line with an
    // empty name give no key, and the later [Hosts] is ignored.
    EXPECT_EQ(GetPrivateProfileKeysW(L"Hosts", Path()),
              (std::vector<std::wstring>{L"Second", L"First", L"First"}));
    EXPECT_EQ(GetPrivateProfileKeysW(L"Missing", Path()), std::vector<std::wstring>{});
    EXPECT_EQ(GetPrivateProfileKeysW(L"Hosts", (m_folder / "none.ini").wstring()),
              std::vector<std::wstring>{});
}

TEST_F(ProfileFile, BufferSizeCountsTheTerminator) {
    Store("[s]\nk=0123456789\n");
    // Room for 5 includes the terminator, so 4 characters come back; 1 and 0 leave room for none.
    EXPECT_EQ(Read(L"s", L"k", 5), L"0123");
    EXPECT_EQ(Read(L"s", L"k", 1), L"");
    EXPECT_EQ(Read(L"s", L"k", 0), L"");
    // The default is cut the same way, and trailing spaces are trimmed from it while leading ones
    // are kept.
    EXPECT_EQ(GetPrivateProfileStringW(L"s", L"none", L"abcdef  ", 4, Path()), L"abc");
    EXPECT_EQ(GetPrivateProfileStringW(L"s", L"none", L" a b  ", 100, Path()), L" a b");
}

TEST_F(ProfileFile, MissingFileGivesDefaults) {
    EXPECT_EQ(Read(L"s", L"k"), L"dflt");
    EXPECT_EQ(GetPrivateProfileIntW(L"s", L"k", -2, Path()), static_cast<uint32_t>(-2));
    // Reading does not create the file.
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(ProfileFile, ReadsIntegersWithSignAndStopsAtTheFirstOtherCharacter) {
    Store(
        "[s]\n"
        "neg=  -12abc\n"
        "plus=+7\n"
        "junk=abc\n"
        "sign=-\n"
        "empty=\n"
        "wrap=4294967297\n"
        "frac=3.9\n");
    struct Case {
        const wchar_t* key;
        uint32_t expected;
    };
    // A present empty value gives the default while text with no digits gives 0; 4294967297 is
    // 2^32 + 1 and wraps to 1 in 32 bits; reading stops at '.', so 3.9 gives 3.
    const Case cases[] = {
        {L"neg", static_cast<uint32_t>(-12)},
        {L"plus", 7},
        {L"junk", 0},
        {L"sign", 0},
        {L"empty", 55},
        {L"wrap", 1},
        {L"frac", 3},
        {L"missing", 55},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPrivateProfileIntW(L"s", c.key, 55, Path()), c.expected) << c.key;
    }
}

TEST_F(ProfileFile, WriteCreatesFileAndSection) {
    ASSERT_TRUE(WritePrivateProfileStringW(L"Cfg", L"Key", L"v", Path()));
    EXPECT_EQ(Bytes(), "[Cfg]\nKey=v\n");
    // A new section is appended after a blank line.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Other", L"A", L"1", Path()));
    EXPECT_EQ(Bytes(), "[Cfg]\nKey=v\n\n[Other]\nA=1\n");
}

TEST_F(ProfileFile, WriteReplacesOnlyTheKeysLine) {
    const std::string before =
        "; notes kept\r\n"
        "[Cfg]\r\n"
        "  key = old\r\n"
        "unknown=\xff\xfe bytes\r\n"
        "\r\n"
        "[Next]\r\n"
        "key=other";
    Store(before);
    // Section and key match whatever their case; the line keeps its original text up to '=', and
    // only the value after it is replaced.
    ASSERT_TRUE(WritePrivateProfileStringW(L"cfg", L"KEY", L"new", Path()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Cfg", L"Added", L"\u00fc", Path()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Next", L"More", L"2", Path()));
    // A new key goes after the section's last entry and before its blank line, in the file's CRLF
    // style; ü is written as two UTF-8 bytes, and the last line gains its missing line break.
    EXPECT_EQ(Bytes(),
              "; notes kept\r\n"
              "[Cfg]\r\n"
              "  key =new\r\n"
              "unknown=\xff\xfe bytes\r\n"
              "Added=\xc3\xbc\r\n"
              "\r\n"
              "[Next]\r\n"
              "key=other\r\n"
              "More=2\r\n");
}

TEST_F(ProfileFile, ValuesThatReadingWouldAlterRoundTrip) {
    // Each of these would be altered by trimming or quote stripping if written bare; reading back
    // must return it unchanged.
    for (const std::wstring value : {L" lead", L"trail\t", L"\"quoted\"", L"'q'", L"\"", L""}) {
        ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", value, Path()));
        EXPECT_EQ(Read(L"s", L"k"), value) << Bytes();
    }
}

TEST_F(ProfileFile, RefusedWritesLeaveTheFileUnchanged) {
    Store("[s]\nk=v\n");
    struct Case {
        const char* name;
        std::wstring section, key, value;
    };
    // Each would break the line structure or make a key or section read back as something else.
    const Case cases[] = {
        {"line feed in value", L"s", L"k", L"a\nk2=b"},
        {"carriage return in value", L"s", L"k", L"a\rb"},
        {"line break in key", L"s", L"k\n", L"v"},
        {"line break in section", L"s]\n[t", L"k", L"v"},
        {"empty key", L"s", L"  ", L"v"},
        {"empty section", L"", L"k", L"v"},
        {"'=' in key", L"s", L"a=b", L"v"},
        {"key that reads as a section", L"s", L"[t]", L"v"},
        {"']' in section", L"a]b", L"k", L"v"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, Path())) << c.name;
        EXPECT_EQ(Bytes(), "[s]\nk=v\n") << c.name;
    }
}

TEST_F(ProfileFile, WriteGoesThroughARenameAndKeepsTheFileMode) {
    Store("[s]\nk=v\n");
    ASSERT_EQ(::chmod(m_path.c_str(), 0640), 0);
    ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"w", Path()));
    struct stat st {};
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    // The file's permission bits survive the replacement.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left beside the settings.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
}

TEST_F(ProfileFile, UnwritableLocationFailsWithoutLeavingAnything) {
    const std::wstring inMissingFolder = (m_folder / "absent" / "cfg.ini").wstring();
    EXPECT_FALSE(WritePrivateProfileStringW(L"s", L"k", L"v", inMissingFolder));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 0);
}

TEST_F(ProfileFile, BackslashesInThePathAreSeparators) {
    // The backslash is taken as a separator, so this names m_path, which Bytes reads.
    const std::wstring path = m_folder.wstring() + L"\\cfg.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"v", path));
    EXPECT_EQ(Bytes(), "[s]\nk=v\n");
    EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"", 10, path), L"v");
}

// Many keys in one go are what one write per key makes of any file, but the file is read once
// and replaced once.
TEST_F(ProfileFile, KeysWrittenTogetherGiveTheBytesOfOneWriteEachAndOneReplacement) {
    // key and KEY name the same key, so the later value wins, as it would with separate writes.
    const std::vector<CProfileEntry> entries = {
        {L"key", L"new"}, {L"Added", L"\u00fc"}, {L"KEY", L"again"}, {L" padded ", L" v "}};
    const struct {
        const char* name;
        const char* before;  // null: no file
    } cases[] = {
        {"no file", nullptr},
        {"comments, other sections, CRLF, no final newline",
         "; notes kept\r\n[Cfg]\r\n  key = old\r\nunknown=\xff\xfe bytes\r\n\r\n[Next]\r\nkey=x"},
        {"no such section", "[Other]\nA=1"},
        {"section given twice", "[cfg]\nx=1\n[Cfg]\nkey=2\n"},
        {"byte order mark", "\xEF\xBB\xBF[Cfg]\nkey=1\n"},
    };
    for (const auto& c : cases) {
        // Restores the starting state, with no file for the null case.
        const auto reset = [&] {
            fs::remove(m_path);
            if (c.before) {
                Store(c.before);
            }
        };
        reset();
        for (const CProfileEntry& entry : entries) {
            // One write per key gives the bytes the batch call must match.
            ASSERT_TRUE(WritePrivateProfileStringW(L"Cfg", entry.strKey, entry.strValue, Path()));
        }
        const std::string oneEach = Bytes();
        reset();
        // Set up after the reset, so only the batch write is counted.
        test_files::CReplacementCounter replacements(m_path);
        ASSERT_TRUE(replacements.IsWatching());
        const CStatus written = WritePrivateProfileKeysW(L"Cfg", entries, Path());
        EXPECT_TRUE(written.Ok()) << c.name << ": " << written.Reason();
        EXPECT_EQ(Bytes(), oneEach) << c.name;
        EXPECT_EQ(replacements.Count(), 1) << c.name;
    }
}

TEST_F(ProfileFile, ARefusedKeyIsNamedWhileTheOthersAreWritten) {
    Store("[s]\nk=v\n");
    // Broken holds a line break and is refused by name; a and b are still written.
    const CStatus written = WritePrivateProfileKeysW(
        L"s", {{L"a", L"1"}, {L"Broken", L"x\ny=2"}, {L"b", L"2"}}, Path());
    EXPECT_FALSE(written.Ok());
    EXPECT_NE(written.Reason().find("Broken"), std::string::npos) << written.Reason();
    EXPECT_EQ(Bytes(), "[s]\nk=v\na=1\nb=2\n");

    test_files::CReplacementCounter replacements(m_path);
    // Every entry here is refused, and below the section itself is refused.
    EXPECT_FALSE(WritePrivateProfileKeysW(L"s", {{L"a=b", L"1"}, {L"c", L"\r"}}, Path()).Ok());
    EXPECT_FALSE(WritePrivateProfileKeysW(L"s]", {{L"a", L"1"}}, Path()).Ok());
    EXPECT_EQ(replacements.Count(), 0) << "nothing to write leaves the file alone";
    EXPECT_EQ(Bytes(), "[s]\nk=v\na=1\nb=2\n");
}

TEST_F(ProfileFile, AFileReadOnceAnswersAsTheFunctionsDoWithoutTouchingItAgain) {
    Store("[Cfg]\nText = a \nNumber=-7\nQuoted=\"x \"\n[Other]\nText=no\n");
    const CResult<CProfileFile> file = CProfileFile::Read(Path());
    ASSERT_TRUE(file.Ok()) << file.Reason();
    // Removed so every answer below must come from what Read loaded.
    fs::remove(m_path);
    EXPECT_EQ(file->GetString(L"cfg", L"TEXT", L"d", 100), L"a");
    EXPECT_EQ(file->GetString(L"Cfg", L"Quoted", L"d", 100), L"x ");
    // A buffer of 3 leaves two characters of the default.
    EXPECT_EQ(file->GetString(L"Cfg", L"Missing", L"dflt  ", 3), L"df");
    EXPECT_EQ(file->GetInt(L"Cfg", L"Number", 5), static_cast<uint32_t>(-7));
    EXPECT_EQ(file->GetInt(L"Cfg", L"Missing", 5), 5u);
    EXPECT_EQ(file->GetKeys(L"Cfg"), (std::vector<std::wstring>{L"Text", L"Number", L"Quoted"}));

    EXPECT_TRUE(CProfileFile::Read(Path()).Ok()) << "a missing file reads as an empty one";
    fs::create_directory(m_path);
    EXPECT_FALSE(CProfileFile::Read(Path()).Ok()) << "a folder cannot be read as a file";
}

}  // namespace
