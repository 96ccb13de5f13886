// The command line of orvelle-fetch: what to download (the window's request, with defaults
// from a settings file) and how (retries, rate, output). Parsing gives either the options or
// the exit code and text of --help, --version or a bad argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/common/DownloadRequestCheck.h"
#include "engine/RetryPolicy.h"
#include "engine/TileShard.h"

struct CFetchOptions {
    CDownloadRequest request;             // as the window would hand it to the checks
    std::vector<std::wstring> tilesFrom;  // tile lists instead of the rectangle; empty for none
    std::wstring strSettings;             // the settings file named on the line; empty for none
    bool bSkipSaved = false;
    CRetryPolicy retry;
    double dRate = 0.0;  // requests per second over all workers; 0: no limit
    std::string strUserAgent;
    std::string strConnectTo;     // "address:port" every request goes to; empty: the tile hosts
    std::wstring strUrlTemplate;  // tiles come from this template, not a server; empty: none
    std::wstring strSubdomains;   // "a,b,c" for the template's {s}
    bool bZooms = false;          // the levels were given as zooms
    bool bJson = false;
    bool bDryRun = false;
    std::wstring strMbtiles;  // the MBTiles file to pack the folder into after the run
    std::vector<std::wstring> packFolders;  // pack: the save folders packed into strMbtiles
    bool bPack = false;
    bool bAppend = false;   // pack: strMbtiles exists and gains the folders' tiles
    CShard shard;           // the slice of the run's tiles this copy fetches
    bool bSharded = false;  // --shard given: the folder is shared with the run's other shards
};

constexpr uint32_t kDefaultRetries = 3;
// More retries than this would only hammer a server that keeps failing.
constexpr uint32_t kMaxRetries = 100;
// --rate: 0 (no limit), or from one request in 1,000 seconds to 100,000 requests a second.
constexpr double kMinRate = 0.001;
constexpr double kMaxRate = 100000.0;

// Either the options to run with, or the process's exit code with what to print on standard
// output (help, version) and on standard error (a bad argument).
struct CFetchParse {
    std::optional<CFetchOptions> options;
    int nExitCode = 0;
    std::string strOut;
    std::string strErr;
};

CFetchParse ParseFetchArguments(int argc, const char* const* argv);

// The exit codes a script may rely on.
constexpr int kExitAllSaved = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitNotPacked = 3;  // the run's tiles are saved, its MBTiles file was not written
constexpr int kExitInterrupted = 130;
// A run stopped by a signal ends with 128 plus its number: 130 for Ctrl-C, 143 for SIGTERM, 129
// for SIGHUP.
constexpr int kExitSignalBase = 128;
