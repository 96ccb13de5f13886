// nginx as an HTTP/2 front over TLS to a tile server on loopback, for tests of multiplexed
// transfers (the tile server speaks HTTP/1.1 only). Its access log names the connection and
// protocol of every request, so a test counts the connections a client opened.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/common/TestCertificates.h"

class CNginxFront {
public:
    // Whether nginx can be started here; tests skip with a message otherwise.
    static bool IsAvailable();

    // Serves https://127.0.0.1:<Port()> with HTTP/2 offered, its certificate issued by the
    // authority of files, in front of http://127.0.0.1:backendPort. Files live under folder.
    CNginxFront(const std::filesystem::path& folder, const test_tls::CServerFiles& files,
                int backendPort);
    ~CNginxFront();  // stops nginx and waits for it
    CNginxFront(const CNginxFront&) = delete;
    CNginxFront& operator=(const CNginxFront&) = delete;

    bool IsRunning() const { return m_pid > 0; }
    int Port() const { return m_nPort; }
    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(m_nPort); }

    // What the access log holds once it has at least count lines (waits up to 10 s for them):
    // the distinct connection numbers and protocols of the requests.
    struct CSeen {
        size_t nRequests = 0;
        std::set<std::string> connections;
        std::set<std::string> protocols;
    };
    CSeen WaitForRequests(size_t count) const;

private:
    std::filesystem::path m_folder;
    int m_nPort = 0;
    pid_t m_pid = 0;
};
