// The download's command line: what to fetch (the window's request, with defaults from a
// settings file) and how (retries, rate, output). CDownloadArguments declares the options on
// the command's parser and, once that has parsed, makes the options of the run from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/common/DownloadRequest.h"
#include "engine/hosts/WmsSource.h"
#include "engine/hosts/WmtsSource.h"
#include "engine/run/RetryPolicy.h"
#include "engine/tiles/TileShard.h"
#include "http/HttpHeaderLines.h"
#include "net/PlaceholderImages.h"
#include "platform/Profile.h"
#include "platform/Result.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

struct CDownloadOptions {
    CDownloadRequest request;                      // as the window would hand it to the checks
    std::vector<std::filesystem::path> tilesFrom;  // tile lists instead of the rectangle; or empty
    std::wstring strSettings;   // the settings file named on the line; empty for none
    CProfileFile settingsFile;  // its content, read once for the request and the hosts
    CRetryPolicy retry;
    double dRate = 0.0;  // requests per second over all workers; 0: no limit
    std::string strUserAgent;
    std::string strConnectTo;  // "address:port" every request goes to; empty: the tile hosts
    std::string strProxy;      // the proxy's URL; empty: the settings file's or the environment's
    bool bAcceptAnyBody = false;  // any 200 body is a tile, not only a whole image
    std::string strUrlTemplate;   // tiles come from this template, not a server; empty: none
    std::string strSubdomains;    // "a,b,c" for the template's {s}
    CWmsSource wms;               // tiles come from this WMS when its URL is given
    std::string strWmtsUrl;       // tiles come from this WMTS's capabilities; empty: none
    CWmtsChoice wmts;             // the layer (and style, format, set) of that WMTS
    int32_t nTileSize = 256;      // pixels on a tile's side: {size}, WMS and WMTS tiles
    bool bRetina = false;         // {r} is "@2x"
    std::vector<std::string> matrixNames;  // the WMTS set's matrix for each zoom, once read
    bool bZooms = false;                   // the levels were given as zooms
    bool bJson = false;
    bool bDryRun = false;
    std::filesystem::path mbtiles;  // the MBTiles file to pack the folder into after the run
    CHttpHeaderLines headers;       // --header lines, sent with every request
    CShard shard;                   // the slice of the run's tiles this copy fetches
    bool bSharded = false;  // --shard given: the folder is shared with the run's other shards
    // --placeholder, --placeholder-header and the settings file's [Placeholders]; null: none.
    std::shared_ptr<const CPlaceholderImages> pPlaceholders;
    bool bSkipBlank = false;  // --blank skip: images of one colour are not saved

    // The levels are named as a template's zooms too, in the dry run and the summary.
    bool WithZooms() const {
        return bZooms || !strUrlTemplate.empty() || !wms.strUrl.empty() || !strWmtsUrl.empty();
    }
};

constexpr uint32_t kDefaultRetries = 3;
// More retries than this would only hammer a server that keeps failing.
constexpr uint32_t kMaxRetries = 100;
// --rate: 0 (no limit), or from one request in 1,000 seconds to 100,000 requests a second.
constexpr double kMinRate = 0.001;
constexpr double kMaxRate = 100000.0;

// The values of the download's options as the parser leaves them, UTF-8 as given.
struct CDownloadLine {
    std::string strSettings;
    std::string strArea;
    double dBufferMeters = 0;
    double dWest = 0, dNorth = 0, dEast = 0, dSouth = 0;
    int32_t nMinLevel = 0, nMaxLevel = 0, nServer = 1;
    int32_t nMinZoom = 0, nMaxZoom = 0;
    std::string strUrlTemplate, strSubdomains;
    std::string strLanguage;
    uint32_t nWorkers = kDefaultWorkers;
    uint32_t nConnections = 0;
    std::string strOutput;
    std::vector<std::string> tilesFrom;
    std::string strShard;
    std::string strMbtiles;
    uint32_t nRetries = kDefaultRetries, nRetryDelayMs = 1000;
    std::vector<std::string> headers;
    std::vector<std::string> placeholders;
    std::vector<std::string> placeholderHeaders;
    std::string strBlank;
    std::string strRefreshOlderThan;
    bool bSkipSaved = false;
};

// One object per parse: the parser writes into it, so it must outlive the parse.
class CDownloadArguments {
public:
    // The request's options, then how to download and the output, in the order --help lists them.
    void Define(CLI::App& app);
    // Only the options that plan the tiles (the request, --tiles-from, --shard), without the
    // folder, for a command that takes the request but downloads nothing.
    void DefineRequest(CLI::App& app);

    const CDownloadLine& Line() const { return m_line; }

    // Fails, saying which, when an option that takes a value was given an empty one.
    CStatus CheckNoEmptyValue() const;

    // The run's options from what was given and the settings file, or what is wrong with them.
    CResult<CDownloadOptions> Build() const;
    // The same for DefineRequest: the request, its lists and shard; the rest left as default.
    CResult<CDownloadOptions> BuildRequest() const;

private:
    // The options whose presence counts: a value given on the line goes ahead of the file's.
    // Those DefineRequest leaves out stay null.
    struct COptionSet {
        CLI::Option* pWest = nullptr;
        CLI::Option* pNorth = nullptr;
        CLI::Option* pEast = nullptr;
        CLI::Option* pSouth = nullptr;
        CLI::Option* pMinLevel = nullptr;
        CLI::Option* pMaxLevel = nullptr;
        CLI::Option* pMinZoom = nullptr;
        CLI::Option* pMaxZoom = nullptr;
        CLI::Option* pUrlTemplate = nullptr;
        CLI::Option* pSubdomains = nullptr;
        CLI::Option* pWms = nullptr;
        CLI::Option* pWmts = nullptr;
        CLI::Option* pServer = nullptr;
        CLI::Option* pLanguage = nullptr;
        CLI::Option* pWorkers = nullptr;
        CLI::Option* pConnections = nullptr;
        CLI::Option* pOutput = nullptr;
        CLI::Option* pSkipSaved = nullptr;
        CLI::Option* pArea = nullptr;
        CLI::Option* pBuffer = nullptr;
        CLI::Option* pRefresh = nullptr;
    };

    void DefineRequestOptions(CLI::App& app, bool bWithOutput);
    void DefinePlanOptions(CLI::App& app, const char* szGroup);
    void DefineRunOptions(CLI::App& app);
    void DefineServiceOptions(CLI::App& app);
    CStatus CheckServiceOptions() const;
    CStatus StartRequest(CDownloadOptions& options) const;
    CStatus TakeArea(CDownloadOptions& options) const;
    CStatus TakeAreaFile(CDownloadOptions& options) const;
    CStatus TakeLevels(bool bOptional, CDownloadOptions& options) const;
    void TakeChoices(CDownloadOptions& options) const;
    CStatus TakeShard(CDownloadOptions& options) const;
    CStatus TakeRun(CDownloadOptions& options) const;
    CStatus TakeHeaders(CDownloadOptions& options) const;
    CStatus TakePlaceholders(CDownloadOptions& options) const;
    CStatus TakeRefresh(CDownloadOptions& options) const;

    const CLI::App* m_pApp = nullptr;
    CDownloadLine m_line;
    COptionSet m_set;
    CDownloadOptions m_given;  // the options the parser sets directly
};
