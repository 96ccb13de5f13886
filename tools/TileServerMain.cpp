// The demo tile server: serves the eight tile hosts of a default build on loopback until the
// process is killed, so that the program can download a map without a network.
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "tools/TileServer.h"

namespace {

// The ports of the default tile hosts: one row of four for each label language.
constexpr int kFirstPorts[] = {ORVELLE_DEMO_FIRST_PORT, ORVELLE_DEMO_FIRST_PORT + 10};
constexpr int kServersPerRow = 4;
constexpr size_t kThreadsPerServer = 20;

const char* const kUsage =
    "usage: orvelle-tileserver [--help]\n"
    "\n"
    "Serves demo map tiles on loopback for the default tile hosts of a build, until it is\n"
    "killed: 127.0.0.1:%d-%d for the first label language and 127.0.0.1:%d-%d for the second.\n"
    "Each tile is a PNG showing its level and coordinates. It takes no options; --help (or\n"
    "-h) prints this text.\n";

// Zero when the server should start; otherwise the exit code, after the usage text.
int UsageExitCode(int argc, const char* const* argv) {
    if (argc < 2) {
        return 0;
    }
    const bool bHelp = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::FILE* pOut = bHelp && argc == 2 ? stdout : stderr;
    std::fprintf(pOut, kUsage, kFirstPorts[0], kFirstPorts[0] + kServersPerRow - 1, kFirstPorts[1],
                 kFirstPorts[1] + kServersPerRow - 1);
    return bHelp && argc == 2 ? -1 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int nCode = UsageExitCode(argc, argv); nCode != 0) {
        return nCode < 0 ? 0 : nCode;
    }
    std::vector<std::unique_ptr<CTileServer>> servers;
    for (int firstPort : kFirstPorts) {
        for (int i = 0; i < kServersPerRow; ++i) {
            auto server = std::make_unique<CTileServer>();
            server->SetRecordRequests(false);
            server->SetThreadCount(kThreadsPerServer);
            if (!server->Start("127.0.0.1", firstPort + i)) {
                std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", firstPort + i);
                return 1;
            }
            std::printf("serving tiles on http://127.0.0.1:%d\n", firstPort + i);
            servers.push_back(std::move(server));
        }
    }
    std::fflush(stdout);
    std::promise<void> never;
    never.get_future().wait();  // until the process is killed
}
