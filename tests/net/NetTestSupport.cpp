/*
 * Helpers for the HTTP tests: wide file names in a temporary folder, debug output captured and cut
 * into lines, tile URLs and an unused port on the local tile server, and fetchers whose failure to
 * be made fails the test.
 */
#include "NetTestSupport.h"

#include "platform/DebugOutput.h"
#include "platform/Utf8.h"

std::wstring CTempFolder::Wide(const std::string& relative) const {
    return Utf8ToWide((Path() / relative).string());
}

CLogCapture::CLogCapture() {
    // The observer keeps this pointer, so the destructor must clear it before the object goes; the
    // mutex keeps appends and Lines apart.
    SetDebugOutputObserver([this](const std::wstring& piece) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strText += piece;
    });
}

CLogCapture::~CLogCapture() {
    SetDebugOutputObserver(nullptr);
}

std::vector<std::wstring> CLogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::wstring> lines;
    size_t start = 0;
    // Only text up to the last line feed is returned: "a\nb" gives {"a"}, and the unended "b"
    // waits for more.
    for (size_t end = m_strText.find(L'\n'); end != std::wstring::npos;
         end = m_strText.find(L'\n', start)) {
        lines.push_back(m_strText.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::wstring TileUrl(const CTileServer& server, int form, int x, int y, int z) {
    return Utf8ToWide("http://127.0.0.1:" + std::to_string(server.Port()) +
                      CTileServer::TilePath(form, x, y, z));
}

int ClosedPort() {
    CTileServer server;
    if (!server.Start()) {
        ADD_FAILURE() << "cannot find a free port";
    }
    // Nothing listens once Stop returns, though another process may take the port later.
    const int port = server.Port();
    server.Stop();
    return port;
}

std::unique_ptr<ITileFetcher> MakeTileFetcher(const CHttpOptions& options,
                                              std::shared_ptr<const CHttpAbort> pAbort) {
    CResult<std::unique_ptr<ITileFetcher>> made =
        HttpTileFetchers()->MakeFetcher(options, std::move(pAbort));
    EXPECT_TRUE(made.Ok()) << made.Reason();
    return made.Ok() ? std::move(made.Value()) : nullptr;
}
