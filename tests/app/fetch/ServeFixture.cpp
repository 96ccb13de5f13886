/*
 * Builds the parts the serve tests share: the city's tile list and URL paths, a serve child
 * process whose port is read from its start-up message, a minimal HTTP/1.1 client over a raw
 * loopback socket, and a suite set-up that downloads the city once and packs it. CRawConnection
 * keeps bytes it has received but not yet parsed in m_buffer between calls, so Read can take
 * pipelined answers one at a time; Fill is its only reader from the socket. s_pWork lives from
 * SetUpTestSuite to TearDownTestSuite and holds the folder every test of the suite serves from.
 */
#include "ServeFixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>

#include "tools/TileServer.h"

// Zoom 12 gives 5 x 5 tiles, zoom 11 gives 3 x 3, zoom 10 gives 2 x 2: 25 + 9 + 4 = 38 in all,
// ordered by zoom, then column, then row.
std::vector<CZxyTile> CityTiles() {
    std::vector<CZxyTile> tiles;
    const struct {
        int z, xMin, xMax, yMin, yMax;
    } levels[] = {
        {12, 3370, 3374, 1549, 1553}, {11, 1685, 1687, 774, 776}, {10, 842, 843, 387, 388}};
    for (const auto& l : levels) {
        for (int x = l.xMin; x <= l.xMax; ++x) {
            for (int y = l.yMin; y <= l.yMax; ++y) {
                tiles.push_back({l.z, x, y});
            }
        }
    }
    return tiles;
}

// For example, {12, 3370, 1549} becomes "/12/3370/1549.png".
std::string TilePath(const CZxyTile& t, const char* extension) {
    return "/" + std::to_string(t.z) + "/" + std::to_string(t.x) + "/" + std::to_string(t.y) +
           extension;
}

// Port 0 lets serve pick a free port; the arguments are "serve", the sources, "--port 0", then
// extra.
CServe::CServe(const std::filesystem::path& dir, const std::vector<std::string>& sources,
               const std::vector<std::string>& extra)
    : m_process(dir, Join(Join(Join({"serve"}, sources), {"--port", "0"}), extra)) {
    // If the URL template does not appear on standard error in time, the failure is recorded and
    // m_nPort stays 0.
    if (!m_process.WaitForError("/{z}/{x}/{y}.png", kWaitLimitMs)) {
        ADD_FAILURE() << "serve did not start: " << m_process.ErrorSoFar();
        return;
    }
    const std::string line = m_process.ErrorSoFar();
    const size_t nHost = line.find("http://");
    const size_t nColon = line.find("]:", nHost) != std::string::npos ? line.find("]:", nHost) + 1
                                                                      : line.find(':', nHost + 7);
    m_nPort = std::stoi(line.substr(nColon + 1));
}

// Waits for the process to end, so the exit code returned is the one SIGTERM led to.
int CServe::Stop() {
    m_process.Signal(SIGTERM);
    return m_process.Wait().nExitCode;
}

CRawConnection::CRawConnection(int nPort) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(nPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0 &&
        ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CRawConnection::~CRawConnection() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of a SIGPIPE that would end the test program.
bool CRawConnection::Send(const std::string& bytes) {
    size_t nDone = 0;
    while (m_fd >= 0 && nDone < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + nDone, bytes.size() - nDone, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        nDone += static_cast<size_t>(n);
    }
    // An empty string on an open socket counts as sent.
    return m_fd >= 0;
}

// Takes at most one recv of up to 64 KiB per call; returns false on timeout, on error and when the
// peer has closed (recv returns 0).
bool CRawConnection::Fill(int nWaitMs) {
    pollfd wait{m_fd, POLLIN, 0};
    if (m_fd < 0 || ::poll(&wait, 1, nWaitMs) <= 0) {
        return false;
    }
    char block[65536];
    const ssize_t n = ::recv(m_fd, block, sizeof block, 0);
    if (n <= 0) {
        return false;
    }
    m_buffer.append(block, static_cast<size_t>(n));
    return true;
}

CRawAnswer CRawConnection::Read(bool bHead, int nWaitMs) {
    // One deadline covers both the head and the body; left() never goes below 0, so a late Fill
    // polls without blocking.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
    const auto left = [&deadline] {
        return static_cast<int>(
            std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                     .count()));
    };
    size_t nEnd = std::string::npos;
    while ((nEnd = m_buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!Fill(left())) {
            return {};
        }
    }
    CRawAnswer answer;
    // The head keeps the last header line's CRLF so each line can find its end; the blank line
    // after it is dropped from the buffer.
    const std::string head = m_buffer.substr(0, nEnd + 2);
    m_buffer.erase(0, nEnd + 4);
    size_t nLine = head.find("\r\n");
    // For "HTTP/1.1 200 OK", characters 9 to 11 are "200".
    answer.nStatus = std::atoi(head.substr(9, 3).c_str());
    while (nLine + 2 < head.size()) {
        const size_t nNext = head.find("\r\n", nLine + 2);
        const std::string line = head.substr(nLine + 2, nNext - nLine - 2);
        const size_t nColon = line.find(':');
        std::string name = line.substr(0, nColon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const size_t nValue = line.find_first_not_of(' ', nColon + 1);
        // Values lose their leading spaces. A repeated header name keeps its last value.
        answer.headers[name] = nValue == std::string::npos ? "" : line.substr(nValue);
        nLine = nNext;
    }
    // Prefixing "0" turns a missing Content-Length into "0", so no body is read; "0" + "512"
    // parses as 512.
    const size_t nLength = bHead || answer.nStatus == 304 || answer.nStatus == 204
                               ? 0
                               : std::stoul("0" + answer.Header("content-length"));
    while (m_buffer.size() < nLength) {
        if (!Fill(left())) {
            // On a timeout the answer has nStatus 0, and the bytes already received stay in
            // m_buffer.
            return {};
        }
    }
    answer.body = m_buffer.substr(0, nLength);
    m_buffer.erase(0, nLength);
    return answer;
}

// Checks in 100 ms slices until the deadline. Data that arrives is read and thrown away; only recv
// returning 0 or an error counts as closed.
bool CRawConnection::ClosedWithin(int nWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, 100) > 0) {
            char block[4096];
            if (::recv(m_fd, block, sizeof block, 0) <= 0) {
                return true;
            }
        }
    }
    return false;
}

std::string RawRequest(const std::string& method, const std::string& path,
                       const std::string& extraHeaders) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

test_files::CTempWorkingDir* FetchServe::s_pWork = nullptr;

// The tile server lives only for the download, so the packs and the saved folder are the only
// source the serve tests have. The last pack forces GeoPackage with --format under a ".db" name.
void FetchServe::SetUpTestSuite() {
    s_pWork = new test_files::CTempWorkingDir("orvelle-serve");
    const std::filesystem::path dir = s_pWork->Path();
    CTileServer server;
    ASSERT_TRUE(server.Start());
    const CFetchRunResult run =
        RunFetch(dir, Join(kCity, {"--output", "maps", "--connect-to",
                                   "127.0.0.1:" + std::to_string(server.Port())}));
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    server.Stop();
    for (const std::vector<std::string>& pack :
         {std::vector<std::string>{"pack", "maps", "city.mbtiles"},
          {"pack", "maps", "city.gpkg"},
          {"pack", "maps", "city.pmtiles"},
          {"pack", "--dedup", "maps", "dedup.mbtiles"},
          {"pack", "--format", "gpkg", "maps", "city.db"}}) {
        const CFetchRunResult packed = RunFetch(dir, pack);
        ASSERT_EQ(packed.nExitCode, 0) << packed.strErr;
    }
}

void FetchServe::TearDownTestSuite() {
    delete s_pWork;
    s_pWork = nullptr;
}
