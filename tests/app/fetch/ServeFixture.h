// What the serve tests share: the city downloaded once and packed into every format, a serve
// process on a free port, and a client that speaks HTTP/1.1 over a raw loopback socket, so that
// a test can hold connections idle, send a header slowly or pipeline requests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FetchProcess.h"
#include "tests/common/TestFiles.h"

// The city's tiles as zoom, column and row from the north.
struct CZxyTile {
    int z;
    int x;
    int y;
};

std::vector<CZxyTile> CityTiles();

std::string TilePath(const CZxyTile& t, const char* extension = ".png");

// A serve process on a free port; the port is read from its first line.
class CServe {
public:
    CServe(const std::filesystem::path& dir, const std::vector<std::string>& sources,
           const std::vector<std::string>& extra = {});
    CServe(const std::filesystem::path& dir, const std::string& source,
           const std::vector<std::string>& extra = {})
        : CServe(dir, std::vector<std::string>{source}, extra) {}

    int Port() const { return m_nPort; }
    CFetchProcess& Process() { return m_process; }

    // SIGTERM, and the exit code it ends with.
    int Stop();

private:
    CFetchProcess m_process;
    int m_nPort = 0;
};

// One answer read from a raw connection.
struct CRawAnswer {
    int nStatus = 0;  // 0: none came (closed, or nothing within the wait)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    bool Has(const std::string& name) const { return headers.count(name) != 0; }
    std::string Header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// A loopback TCP connection to a port.
class CRawConnection {
public:
    explicit CRawConnection(int nPort);
    ~CRawConnection();
    CRawConnection(const CRawConnection&) = delete;
    CRawConnection& operator=(const CRawConnection&) = delete;

    bool Connected() const { return m_fd >= 0; }
    bool Send(const std::string& bytes);
    // The next answer; a HEAD or 304 answer carries no body whatever its headers say.
    CRawAnswer Read(bool bHead = false, int nWaitMs = kWaitLimitMs);
    // The peer closed the connection within the wait.
    bool ClosedWithin(int nWaitMs);

private:
    bool Fill(int nWaitMs);  // reads more into m_buffer

    int m_fd = -1;
    std::string m_buffer;
};

// "GET path HTTP/1.1" with a Host and the extra header lines ("Name: value\r\n" each).
std::string RawRequest(const std::string& method, const std::string& path,
                       const std::string& extraHeaders = {});

// One download of the city, packed into every format, shared by the suite.
class FetchServe : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static test_files::CTempWorkingDir* s_pWork;
};
