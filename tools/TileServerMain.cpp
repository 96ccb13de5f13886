// The demo tile server: serves the eight tile hosts of a default build on loopback until the
// process is killed, so that the program can download a map without a network. The benchmarks
// run it on one port of their own, with every answer held back to stand in for a distant server
// (nginx cannot wait before answering, and delaying loopback traffic needs root).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "tools/TileServer.h"

namespace {

// The ports of the default tile hosts: one row of four for each label language.
constexpr int kFirstPorts[] = {ORVELLE_DEMO_FIRST_PORT, ORVELLE_DEMO_FIRST_PORT + 10};
constexpr int kServersPerRow = 4;
constexpr int kDefaultThreads = 20;

const char* const kUsage =
    "usage: orvelle-tileserver [--port PORT] [--delay-ms MS] [--threads N] [--help]\n"
    "\n"
    "Serves demo map tiles on loopback for the default tile hosts of a build, until it is\n"
    "killed: 127.0.0.1:%d-%d for the first label language and 127.0.0.1:%d-%d for the second.\n"
    "Each tile is a PNG showing its level and coordinates.\n"
    "\n"
    "  --port PORT    serve on 127.0.0.1:PORT alone instead (0: any free port; the line\n"
    "                 \"serving tiles on http://127.0.0.1:<port>\" names it)\n"
    "  --delay-ms MS  wait MS milliseconds (0 to 60000) before every answer\n"
    "  --threads N    connections each server answers at once (1 to 1024, default %d)\n"
    "  --help, -h     print this text\n";

struct CServeOptions {
    std::optional<int> port;  // none: the demo ports
    int nDelayMs = 0;
    int nThreads = kDefaultThreads;
};

void PrintUsage(std::FILE* pOut) {
    std::fprintf(pOut, kUsage, kFirstPorts[0], kFirstPorts[0] + kServersPerRow - 1, kFirstPorts[1],
                 kFirstPorts[1] + kServersPerRow - 1, kDefaultThreads);
}

// The whole text as a decimal integer within [low, high]; "8x", "" and "+8" are not.
std::optional<int> WholeNumber(const char* szText, int low, int high) {
    if (*szText < '0' || *szText > '9') {
        return std::nullopt;
    }
    char* pEnd = nullptr;
    errno = 0;
    const long value = std::strtol(szText, &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// The options, or the exit code once the usage has been printed: 0 for --help, 2 for anything
// it does not take (a server that ignored a mistyped option would serve something else than
// asked for, and quietly).
struct CParsed {
    CServeOptions options;
    std::optional<int> exitCode;
};

CParsed Parse(int argc, char** argv) {
    struct CNumberOption {
        const char* szName;
        int low, high;
        std::optional<int> value;
    };
    CNumberOption port{"--port", 0, 65535, std::nullopt};
    CNumberOption delay{"--delay-ms", 0, 60000, 0};
    CNumberOption threads{"--threads", 1, 1024, kDefaultThreads};
    CParsed parsed;
    for (int i = 1; i < argc; ++i) {
        const char* szArg = argv[i];
        if ((std::strcmp(szArg, "--help") == 0 || std::strcmp(szArg, "-h") == 0) && argc == 2) {
            PrintUsage(stdout);
            parsed.exitCode = 0;
            return parsed;
        }
        CNumberOption* pOption = nullptr;
        for (CNumberOption* pCandidate : {&port, &delay, &threads}) {
            pOption = std::strcmp(szArg, pCandidate->szName) == 0 ? pCandidate : pOption;
        }
        const std::optional<int> value = pOption && i + 1 < argc
                                             ? WholeNumber(argv[++i], pOption->low, pOption->high)
                                             : std::nullopt;
        if (!value) {
            if (pOption) {
                std::fprintf(stderr, "%s takes a whole number from %d to %d\n", pOption->szName,
                             pOption->low, pOption->high);
            }
            PrintUsage(stderr);
            parsed.exitCode = 2;
            return parsed;
        }
        pOption->value = value;
    }
    parsed.options = {port.value, *delay.value, *threads.value};
    return parsed;
}

}  // namespace

int main(int argc, char** argv) {
    const CParsed parsed = Parse(argc, argv);
    if (parsed.exitCode) {
        return *parsed.exitCode;
    }
    const CServeOptions& options = parsed.options;
    std::vector<int> ports;
    if (options.port) {
        ports.push_back(*options.port);
    } else {
        for (int firstPort : kFirstPorts) {
            for (int i = 0; i < kServersPerRow; ++i) {
                ports.push_back(firstPort + i);
            }
        }
    }
    std::vector<std::unique_ptr<CTileServer>> servers;
    for (int port : ports) {
        auto server = std::make_unique<CTileServer>();
        server->SetRecordRequests(false);
        server->SetThreadCount(static_cast<size_t>(options.nThreads));
        server->SetDelayMs(options.nDelayMs);
        if (!server->Start("127.0.0.1", port)) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
            return 1;
        }
        std::printf("serving tiles on %s\n", server->BaseUrl().c_str());
        servers.push_back(std::move(server));
    }
    std::fflush(stdout);
    std::promise<void> never;
    never.get_future().wait();  // until the process is killed
}
