// A 200 is a tile only when its body is a whole image: what servers send as errors with status
// 200 (empty bodies, pages, XML exceptions, a map service's exception report with its text) and
// images cut short are refused with a reason that says what came, and leave nothing on disk; a
// compressed body is decoded, never saved as is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FetcherFixture.h"
#include "net/HttpFetcher.h"
#include "net/TileBodyCheck.h"
#include "platform/Utf8.h"

namespace fs = std::filesystem;

namespace {

// The same bytes the gzip test expects a fetch of /xyz/3/1/2.png to save.
std::string Png() {
    return CTileServer::TilePng(1, 2, 3);
}
std::string Jpeg() {
    return CTileServer::TileJpeg(1, 2, 3);
}

// A RIFF header whose size field, bytes 4 to 7, holds nDeclared low byte first, padded or cut to
// nBytes; the check expects nDeclared plus the 8 header bytes, so Webp(92, 100) is whole, 60 bytes
// is cut and 120 is too long.
std::string Webp(uint32_t nDeclared, size_t nBytes) {
    std::string webp = "RIFF....WEBPVP8 ";
    for (int i = 0; i < 4; ++i) {
        webp[4 + i] = static_cast<char>((nDeclared >> (8 * i)) & 0xff);
    }
    webp.resize(nBytes, 'x');
    return webp;
}

// What map services answer a bad request with, status 200 and all.
const char* const kWmsReport =
    "<?xml version=\"1.0\"?>\n<ServiceExceptionReport version=\"1.3.0\">\n"
    "  <ServiceException code=\"LayerNotDefined\">\n    unknown layer:\n a &amp; b\n"
    "  </ServiceException>\n</ServiceExceptionReport>\n";
// Like the report above but with namespace prefixes; from either, the reason keeps only the
// exception text, with entities decoded and line breaks and spaces folded, so the first gives
// "unknown layer: a & b".
const char* const kOwsReport =
    "<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows/1.1\" version=\"1.0.0\">"
    "<ows:Exception exceptionCode=\"TileOutOfRange\"><ows:ExceptionText>TileRow is out of "
    "range</ows:ExceptionText></ows:Exception></ows:ExceptionReport>";

}  // namespace

// Every body is also fed in pieces of one byte: the ends must be found across pieces.
TEST(TileBodyCheck, JudgesTheWholeBodyByItsFirstAndLastBytes) {
    // A GIF signature, 20 zero bytes and the trailer byte; dropping the last byte makes the cut
    // case.
    const std::string gif = std::string("GIF89a") + std::string(20, '\0') + ";";
    // The length is given because the bytes hold zeros, which would end a string taken from a
    // plain pointer.
    static const std::string kGzip("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);
    const struct {
        const char* name;
        std::string body;
        std::string contentType;
        bool bImage;
        // Marks an image that began right but ended short, which the fetcher reports as a body
        // failure rather than a content one.
        bool bCut;
        // Quotes in reasons stop at a line break or after 32 bytes with a trailing mark, and write
        // control bytes and backslashes as \x escapes, so the 8 bytes of "a\tb\x1b[2J\\" read
        // a\x09b\x1b[2J\x5c; a lone PNG signature is no image rather than a cut one.
        std::string reason;
    } kCases[] = {
        {"PNG", Png(), "image/png", true, false, ""},
        {"JPEG", Jpeg(), "image/jpeg", true, false, ""},
        {"GIF", gif, "image/gif", true, false, ""},
        {"WebP", Webp(92, 100), "image/webp", true, false, ""},
        {"empty", "", "image/png", false, false, "empty body"},
        {"cut PNG", Png().substr(0, Png().size() - 12), "image/png", false, true,
         "cut PNG (no IEND)"},
        {"PNG cut in its IEND", Png().substr(0, Png().size() - 1), "", false, true,
         "cut PNG (no IEND)"},
        {"cut JPEG", Jpeg().substr(0, Jpeg().size() - 2), "image/jpeg", false, true,
         "cut JPEG (no end marker)"},
        {"cut GIF", gif.substr(0, gif.size() - 1), "image/gif", false, true,
         "cut GIF (no trailer)"},
        {"cut WebP", Webp(92, 60), "image/webp", false, true, "cut WebP (60 of 100 bytes)"},
        {"long WebP", Webp(92, 120), "image/webp", false, false,
         "WebP of the wrong length (120 of 100 bytes)"},
        {"PNG signature alone", Png().substr(0, 4), "image/png", false, false,
         "not an image: image/png, 4 bytes: \\x89PNG"},
        {"gzip", kGzip, "image/png", false, false,
         "not an image: image/png, 8 bytes: \\x1f\\x8b\\x08\\x00\\x00\\x00\\x00\\x00"},
        {"text without a type", "Quota exceeded\r\nTry later", "", false, false,
         "not an image: no content type, 25 bytes: Quota exceeded\xe2\x80\xa6"},
        {"escapes", "a\tb\x1b[2J\\", "text/plain", false, false,
         "not an image: text/plain, 8 bytes: a\\x09b\\x1b[2J\\x5c"},
        {"long line", std::string(50, 'A'), "text/plain", false, false,
         "not an image: text/plain, 50 bytes: " + std::string(32, 'A') + "\xe2\x80\xa6"},
        {"WMS exception report", kWmsReport, "application/vnd.ogc.se_xml", false, false,
         "service exception: unknown layer: a & b"},
        {"OWS exception report", kOwsReport, "text/xml", false, false,
         "service exception: TileRow is out of range"},
        {"exception report without text",
         "<ServiceExceptionReport><ServiceException code=\"x\"/></ServiceExceptionReport>",
         "text/xml", false, false, "service exception: (no text)"},
    };
    for (const auto& c : kCases) {
        // Each case runs whole and then one byte per Feed, so a signature or end split across
        // pieces must still be found; bPieces prints as 0 or 1 on failure.
        for (const bool bPieces : {false, true}) {
            CTileBodyCheck check;
            if (bPieces) {
                for (const char byte : c.body) {
                    check.Feed(&byte, 1);
                }
            } else {
                check.Feed(c.body.data(), c.body.size());
            }
            // The content type reaches only Finish, and an empty one is reported as no content
            // type.
            const CTileBodyCheck::CVerdict verdict = check.Finish(c.contentType);
            EXPECT_EQ(verdict.bImage, c.bImage) << c.name << bPieces;
            EXPECT_EQ(verdict.bCut, c.bCut) << c.name << bPieces;
            EXPECT_EQ(verdict.strReason, c.reason) << c.name << bPieces;
        }
    }
}

TEST(TileBodyCheck, RefusesAsSoonAsTheFirstBytesRuleOutAnImage) {
    // IsRefused turns true at the first byte that leaves every image signature, while a prefix
    // that could still grow into one keeps it false: "RIFF1234WEB" waits, "RIFF1234WAVE" is
    // refused.
    static const struct {
        const char* start;
        bool bRefused;
    } kCases[] = {
        {"\x89PN", false}, {"\xff\xd8", false}, {"RIFF1234WEB", false}, {"GIF8", false},
        {"<", true},       {"\x89PX", true},    {"RIFF1234WAVE", true}, {"GIF90", true},
    };
    for (const auto& c : kCases) {
        CTileBodyCheck check;
        // These literals hold no zero byte, so their length is found by scanning for the
        // terminator.
        check.Feed(c.start, std::char_traits<char>::length(c.start));
        EXPECT_EQ(check.IsRefused(), c.bRefused) << c.start;
    }
}

// An earlier good tile stays, and no temporary file is left beside it.
TEST_F(FetcherTest, A200ThatIsNoWholeImageIsRefusedWithWhatCame) {
    static const struct {
        ETileFault fault;
        const char* path;
        EFetchFailure eKind;
        const char* reason;
    } kCases[] = {
        {ETileFault::EmptyBody, "/xyz/3/1/2.png", EFetchFailure::Content, "empty body"},
        {ETileFault::HtmlBody, "/xyz/3/1/2.png", EFetchFailure::Content,
         "not an image: text/html, 57 bytes: <!DOCTYPE html>\xe2\x80\xa6"},
        {ETileFault::XmlBody, "/xyz/3/1/2.png", EFetchFailure::Content,
         "not an image: application/xml, 72 bytes: <?xml version=\"1.0\"?><ServiceExc\xe2\x80\xa6"},
        {ETileFault::CutPng, "/xyz/3/1/2.png", EFetchFailure::Body, "cut PNG (no IEND)"},
        {ETileFault::CutJpeg, "/xyz/3/1/2.jpg", EFetchFailure::Body, "cut JPEG (no end marker)"},
    };
    // Non-images fail as content and cut images as body failures; the XML body's quote is its
    // first 32 bytes.
    for (const auto& c : kCases) {
        Server().SetFault(1, 2, 3, c.fault);
        // Each fault runs twice, once writing over the earlier tile's own name and once to a new
        // name, each in its own folder.
        for (const char* name : {"old.png", "new.png"}) {
            const fs::path folder = m_folder.Path() / name;
            fs::create_directories(folder);
            WriteFile(folder / "old.png", "an earlier tile");
            const auto pFetcher = MakeTileFetcher(m_options);
            ITileFetcher& fetcher = *pFetcher;
            const CFetchOutcome outcome =
                fetcher.FetchToFile(Server().BaseUrl() + c.path, folder / name);
            EXPECT_EQ(outcome.failure.eKind, c.eKind) << c.reason;
            EXPECT_EQ(outcome.strReason, c.reason);
            EXPECT_EQ(ReadFile(folder / "old.png"), "an earlier tile") << c.reason;
            // Only the earlier tile remains: no partial target and no temporary file.
            EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"old.png"}) << c.reason;
            // Removed so the next case starts from the earlier tile alone.
            fs::remove_all(folder);
        }
    }
}

TEST_F(FetcherTest, ACompressedBodyIsSavedDecoded) {
    // The server sends this tile compressed; the file must hold the decoded PNG.
    Server().SetFault(1, 2, 3, ETileFault::GzipBody);
    const auto pFetcher = MakeTileFetcher(m_options);
    ITileFetcher& fetcher = *pFetcher;
    const fs::path file = m_folder.Path() / "t.png";
    const CFetchOutcome outcome = fetcher.FetchToFile(Server().BaseUrl() + "/xyz/3/1/2.png", file);
    EXPECT_TRUE(outcome.Saved()) << outcome.strReason;
    EXPECT_EQ(ReadFile(file), Png());
}

// The documented way out for servers whose tiles come in another format.
TEST_F(FetcherTest, AcceptingAnyBodySavesWhatCame) {
    Server().SetFault(1, 2, 3, ETileFault::XmlBody);
    // With the check switched off, the XML body is saved as it came.
    m_options.bAcceptAnyBody = true;
    const auto pFetcher = MakeTileFetcher(m_options);
    ITileFetcher& fetcher = *pFetcher;
    const fs::path file = m_folder.Path() / "t.png";
    const CFetchOutcome outcome = fetcher.FetchToFile(Server().BaseUrl() + "/xyz/3/1/2.png", file);
    EXPECT_TRUE(outcome.Saved()) << outcome.strReason;
    EXPECT_EQ(ReadFile(file).substr(0, 5), "<?xml");
}
