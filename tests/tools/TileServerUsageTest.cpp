// The demo tile server's command line: --help prints its usage and ends; anything else it does
// not know, and a number out of its range, is refused instead of being ignored while it starts
// serving; --port, --delay-ms and --threads shape the one server the benchmarks run.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "tests/common/ShellCommand.h"
#include "tools/TileServer.h"

namespace {

struct CRun {
    int nExitCode = -1;
    std::string strOut;
};

// A server that starts instead of refusing would serve until killed: the time-out turns that
// into a failure (exit code 124) instead of a test that never ends.
CRun RunServer(const std::string& args) {
    CRun run;
    run.strOut = test_files::RunCommand(
        "timeout 10 " + std::string(ORVELLE_TILESERVER_BINARY) + " " + args + " 2>&1",
        &run.nExitCode);
    return run;
}

TEST(TileServerUsage, HelpPrintsTheUsageAndOtherArgumentsAreRefused) {
    for (const char* szHelp : {"--help", "-h"}) {
        const CRun help = RunServer(szHelp);
        EXPECT_EQ(help.nExitCode, 0) << szHelp;
        EXPECT_EQ(help.strOut.rfind("usage: orvelle-tileserver", 0), 0u) << help.strOut;
        EXPECT_NE(help.strOut.find("127.0.0.1:"), std::string::npos) << help.strOut;
    }
    const CRun unknown = RunServer("--colour red");
    EXPECT_EQ(unknown.nExitCode, 2);
    EXPECT_NE(unknown.strOut.find("usage:"), std::string::npos) << unknown.strOut;
}

// A value missing, out of range or not a whole number, and --help beside other options: each
// is refused with the usage instead of serving something other than what was asked for.
TEST(TileServerUsage, OptionValuesOutOfRangeOrNotWholeNumbersAreRefused) {
    for (const char* szArgs :
         {"--port", "--port 65536", "--port -1", "--port 80x", "--port ''", "--port +8080",
          "--delay-ms 60001", "--delay-ms 1.5", "--delay-ms", "--threads 0", "--threads 1025",
          "--port 0 --threads", "--help --port 0", "--port 0 --help", "--port 99999999999"}) {
        const CRun run = RunServer(szArgs);
        EXPECT_EQ(run.nExitCode, 2) << szArgs << ": " << run.strOut;
        EXPECT_NE(run.strOut.find("usage:"), std::string::npos) << szArgs << ": " << run.strOut;
    }
}

// The server of a popen'd command that execs it: ended when the test ends, passed or not, so
// that a failed check leaves no server behind.
class CServerProcess {
public:
    explicit CServerProcess(const std::string& args) {
        // $$ is the shell's process id, which exec hands on to the server.
        const std::string command =
            "echo $$; exec " + std::string(ORVELLE_TILESERVER_BINARY) + " " + args;
        m_pOut = ::popen(command.c_str(), "r");
        m_pid = m_pOut ? std::atoi(NextLine().c_str()) : 0;
    }
    ~CServerProcess() {
        End();
        if (m_pOut) {
            ::pclose(m_pOut);
        }
    }
    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    // The next line it printed; empty at the end of its output.
    std::string NextLine() {
        char line[256] = {};
        return m_pOut && std::fgets(line, sizeof line, m_pOut) ? line : "";
    }
    void End() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            m_pid = 0;
        }
    }

private:
    std::FILE* m_pOut = nullptr;
    pid_t m_pid = 0;
};

// The benchmarks' server: one port named on the first line, the tile's bytes as the library
// serves them, and no answer before the delay has passed.
TEST(TileServerUsage, OnePortWithADelayServesTilesNoSoonerThanTheDelay) {
    constexpr int kDelayMs = 300;
    CServerProcess server("--port 0 --threads 2 --delay-ms " + std::to_string(kDelayMs));
    const std::string served = server.NextLine();
    const std::string prefix = "serving tiles on http://127.0.0.1:";
    ASSERT_EQ(served.rfind(prefix, 0), 0u) << served;
    const int port = std::atoi(served.c_str() + prefix.size());
    ASSERT_GT(port, 0) << served;

    httplib::Client client("127.0.0.1", port);
    for (const auto& [x, y, z] : {std::tuple{843, 388, 10}, std::tuple{13400, 6200, 14}}) {
        const auto start = std::chrono::steady_clock::now();
        const httplib::Result result = client.Get(CTileServer::TilePath(1, x, y, z));
        const auto waited = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
        EXPECT_TRUE(result->body == CTileServer::TilePng(x, y, z)) << x << "," << y << "," << z;
        EXPECT_GE(waited, std::chrono::milliseconds(kDelayMs));
    }

    server.End();
    // One server only: no second "serving" line before the output ends with the process.
    EXPECT_EQ(server.NextLine(), "");
}

}  // namespace
