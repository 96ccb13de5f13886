// The content-type table and CMimeType::Parse: which row decides the kind, which extension wins.
#include <gtest/gtest.h>

#include <set>

#include "NetTestSupport.h"
#include "net/MimeType.h"

// MIME_TABLE_SIZE counts the closing marker row, so the real rows are indices 0 to MIME_TABLE_SIZE
// - 2; rows 0, 1 and 140 are pinned so a row inserted or moved shifts a checked entry.
TEST(MimeTable, HasItsRowsInOrderAndEndsWithTheMarker) {
    EXPECT_EQ(g_mimeTable[0].kind, 0);
    EXPECT_STREQ(g_mimeTable[0].contentType, L"text/html");
    EXPECT_STREQ(g_mimeTable[1].extension, L"htm");
    EXPECT_EQ(g_mimeTable[140].kind, 92);
    EXPECT_STREQ(g_mimeTable[140].contentType, L"x-conference/x-cooltalk");
    EXPECT_STREQ(g_mimeTable[140].extension, L"ice");

    const MimeEntry& marker = g_mimeTable[MIME_TABLE_SIZE - 1];
    EXPECT_EQ(marker.kind, MIME_KIND_UNKNOWN);
    EXPECT_STREQ(marker.contentType, L"");
    EXPECT_STREQ(marker.extension, L"");

    std::set<int> kinds;
    // The loop stops before the marker: every real row must carry a content type, and none may use
    // MIME_KIND_UNKNOWN, which only the marker holds.
    for (int i = 0; i < MIME_TABLE_SIZE - 1; ++i) {
        EXPECT_NE(g_mimeTable[i].contentType[0], L'\0') << "row " << i;
        kinds.insert(g_mimeTable[i].kind);
    }
    EXPECT_EQ(kinds.count(MIME_KIND_UNKNOWN), 0u);
    EXPECT_EQ(kinds.count(84), 0u);  // the wmlscript row carries 13 instead
    // The set counts distinct kinds, so rows that share a kind count once.
    EXPECT_EQ(kinds.size(), 92u);
}

// Expected results follow one rule: the kind comes from the content type's rows, and a URL
// extension listed for that type wins over the type's own. For application/x-texinfo, a.texi gives
// texi, but a.txt, not listed, falls back to tex.
TEST(MimeType, ParseTakesTheLastRowsKindAndPrefersTheUrlsExtension) {
    static const struct {
        const wchar_t* contentType;
        const wchar_t* url;
        int kind;
        const wchar_t* extension;
    } kCases[] = {
        {L"image/png", L"http://h/tiles/1.png", 62, L"png"},
        {L"image/png", L"nodot", 62, L"png"},
        {L"image/jpeg", L"http://h/a.jpg", 61, L"jpg"},
        {L"image/jpeg", L"http://h/a.tile", 61, L"jpeg"},
        {L"text/html; charset=utf-8", L"http://h/index", 0, L"html"},
        {L"text/html; charset=utf-8", L"http://h/index.htm", 0, L"htm"},
        {L"audio/x-pn-realaudio-plugin", L"nodot", 53, L"ram"},
        {L"audio/x-pn-realaudio-plugin", L"http://h/a.rm", 53, L"rm"},
        {L"audio/x-pn-realaudio-plugin", L"http://h/a.rpm", 53, L"rpm"},
        {L"application/x-texinfo", L"http://h/a.txt", 38, L"tex"},
        {L"application/x-texinfo", L"http://h/a.texinfo", 38, L"texinfo"},
        {L"application/x-texinfo", L"http://h/a.texi", 38, L"texi"},
        {L"text/xml", L"nodot", 86, L"xsl"},
        {L"application/vnd.ms-excel", L"http://h/sheet", 10, L"xls"},
        {L"text/vnd.wap.wmlscript", L"nodot", 13, L"wml"},
        {L"xxxxxxxxxx", L"http://h/a.doc", 3, L"doc"},
        {L"text/javascript", L"nodot", 25, L"js"},
        {L"application/x-zip-compressed", L"nodot", 46, L"zip"},
        {L"image/jpg", L"nodot", 61, L"jpg"},
        {L"application/xml", L"nodot", 86, L"xml"},
    };
    for (const auto& c : kCases) {
        // A capture per case, so each case's log is checked on its own; a matched type writes
        // nothing.
        CLogCapture log;
        CMimeType mime;
        EXPECT_EQ(mime.Parse(c.url, c.contentType), 1);
        EXPECT_EQ(mime.kind, c.kind) << c.contentType << " " << c.url;
        EXPECT_EQ(mime.extension, c.extension) << c.contentType << " " << c.url;
        // Parse keeps the URL and content type as given, parameters and all.
        EXPECT_EQ(mime.url, c.url);
        EXPECT_EQ(mime.contentType, c.contentType);
        EXPECT_TRUE(log.Lines().empty()) << c.contentType;
    }
}

TEST(MimeType, UnmatchedContentTypeIsLoggedAndTakesTheUrlsExtension) {
    static const struct {
        const wchar_t* contentType;
        const wchar_t* url;
        const wchar_t* extension;
    } kCases[] = {
        {L"Image/PNG", L"http://h/1.png", L"png"},  // matching is case-sensitive
        {L"", L"a.b/c", L"b/c"},                    // everything after the last dot
        {L"", L"nodot", L""},
    };
    for (const auto& c : kCases) {
        CLogCapture log;
        CMimeType mime;
        // Kind is set to a real value first, so the check shows Parse writes MIME_KIND_UNKNOWN
        // rather than leaving the field as it was.
        mime.kind = 0;
        EXPECT_EQ(mime.Parse(c.url, c.contentType), 1);
        EXPECT_EQ(mime.kind, MIME_KIND_UNKNOWN) << c.contentType;
        EXPECT_EQ(mime.extension, c.extension) << c.contentType;
        // An unmatched type writes exactly one line, naming the content type and then the URL.
        EXPECT_EQ(log.Lines(), std::vector<std::wstring>{
                                   std::wstring(L"CMimeType::Parse Unknown content type! type: ") +
                                   c.contentType + L" url " + c.url});
    }
}
