// The demo tile server: serves the eight tile hosts of a default build on loopback until the
// process is killed, so that the program can download a map without a network.
#include <cstdio>
#include <future>
#include <memory>
#include <vector>

#include "tools/TileServer.h"

namespace {

// The ports of the default tile hosts: one row of four for each label language.
constexpr int kFirstPorts[] = {ORVELLE_DEMO_FIRST_PORT, ORVELLE_DEMO_FIRST_PORT + 10};
constexpr int kServersPerRow = 4;
constexpr size_t kThreadsPerServer = 20;

}  // namespace

int main() {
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
