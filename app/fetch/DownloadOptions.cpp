/*
 * Registers the download command's options on a CLI11 app and checks what was given once parsing
 * is done. Each option writes into one of three members: m_line for the raw request, m_given for
 * the finished options, and m_set for option handles whose counts show later whether a value was
 * given. Define registers the full download command. DefineRequest registers only the request
 * without an output folder, plus the plan options, and registers no service options. Both record
 * the app in m_pApp, which CheckNoEmptyValue and CheckServiceOptions read, so one of them must run
 * before either check.
 */
#include "app/fetch/DownloadOptions.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <string>

#include "app/common/TileChoices.h"
#include "http/HttpOptions.h"
#include "http/Url.h"
#include "support/UrlMask.h"

namespace {

// "zh or en (default zh)": the codes of the language list, the first entry the default.
std::string LanguageCodesText() {
    // The text is built from kTileUrlLanguages entries of kLanguageNames, and its default is
    // always entry 0.
    std::string text;
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        // The separator before each code is nothing for the first entry, " or " for the last and
        // ", " otherwise. Three codes a, b and c give "a, b or c". Two give "zh or en". A single
        // entry gives just its code.
        text += (nLanguage == 0 ? "" : nLanguage + 1 == kTileUrlLanguages ? " or " : ", ");
        text += kLanguageNames[nLanguage].szCode;
    }
    return text + " (default " + kLanguageNames[0].szCode + ")";
}

// --rate's check: strtod reads "nan" and "1e-300" too, which an interval cannot be made of.
std::string RateProblem(const std::string& text) {
    char* pEnd = nullptr;
    // pEnd is left where strtod stopped reading, so comparing it with the string's end below tells
    // a whole number from one with trailing text.
    const double dRate = std::strtod(text.c_str(), &pEnd);
    // Text is a number only if it is non-empty and strtod read every character. "5x" and "5 "
    // fail, while " 5" passes because strtod skips leading whitespace.
    const bool bNumber = !text.empty() && pEnd == text.c_str() + text.size();
    // NaN fails every comparison and so is refused. 1e-300 is below kMinRate and so is refused.
    // Negative values are refused. Exactly 0 is the one value outside the range that passes,
    // meaning no limit.
    if (bNumber && (dRate == 0.0 || (dRate >= kMinRate && dRate <= kMaxRate))) {
        // An empty string is CLI11's way of accepting the value.
        return {};
    }
    return "takes 0 (no limit) or a number of requests per second from 0.001 (one in "
           "1,000 seconds) to 100,000, not \"" +
           text + "\"";
}

// "host:port" with a port of 1 to 65535 (an IPv6 address goes in brackets), as the HTTP client
// reads an authority.
bool IsHostAndPort(const std::string& text) {
    // The port is taken to be present only when the last colon comes after the last ']'. "[::1]"
    // has colons inside its brackets, so it has no port and is refused. "[::1]:8080" has one.
    const size_t colon = text.rfind(':');
    const size_t bracket = text.rfind(']');
    const bool bHasPort =
        colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    // The bracket test only decides that a port is there. Whether the whole authority is
    // acceptable is left to AuthorityReason.
    return bHasPort && AuthorityReason(text).Ok();
}

// A value given as "" would be read as 0 (a corner, a level) or as nothing, which is never what
// was meant: every option that takes a value needs one.
std::string EmptyValueProblem(const CLI::App& app) {
    // Only the first empty value found is reported. Options are visited in the order get_options
    // returns them.
    for (const CLI::Option* pOption : app.get_options()) {
        // Options that expect no value at minimum are skipped, so a flag is never reported here.
        if (pOption->get_expected_min() == 0) {
            continue;  // a flag
        }
        // results() holds the raw strings as given, so an empty one is seen before it turns into a
        // 0 or an empty field.
        for (const std::string& value : pOption->results()) {
            if (value.empty()) {
                return pOption->get_name() + " needs a value; it was given as empty";
            }
        }
    }
    return {};
}

}  // namespace

// The handles kept in m_set for these options let later checks tell a value given on the line from
// a default or a settings-file value.
void CDownloadArguments::DefineRequestOptions(CLI::App& app, bool bWithOutput) {
    CDownloadLine& line = m_line;
    COptionSet& set = m_set;
    const char* const area = "The request (as in the window)";
    app.add_option("--settings", line.strSettings,
                   "Take every value below that is not given from this settings file, as the "
                   "window saved it (DownLoadCfg.ini)")
        ->group(area);
    // --area and --buffer write into m_line, so a rectangle or an area file is chosen from that
    // raw line rather than from these calls.
    set.pArea = app.add_option("--area", line.strArea,
                               "Fetch the tiles of the area in this file instead of a rectangle: "
                               "GeoJSON or KML polygons, or a GPX track or route (with --buffer)")
                    ->group(area);
    set.pBuffer = app.add_option("--buffer", line.dBufferMeters,
                                 "Metres on each side of the area file's tracks, routes and lines "
                                 "(more than 0, at most 100000)")
                      ->group(area);
    set.pWest =
        app.add_option("--west", line.dWest, "Longitude of the left edge, degrees")->group(area);
    set.pNorth =
        app.add_option("--north", line.dNorth, "Latitude of the top edge, degrees")->group(area);
    set.pEast =
        app.add_option("--east", line.dEast, "Longitude of the right edge, degrees")->group(area);
    set.pSouth =
        app.add_option("--south", line.dSouth, "Latitude of the bottom edge, degrees")->group(area);
    set.pMinLevel =
        app.add_option("--min-level", line.nMinLevel, "Finest level of the range (-2 to 17)")
            ->group(area);
    set.pMaxLevel =
        app.add_option("--max-level", line.nMaxLevel, "Coarsest level of the range (-2 to 17)")
            ->group(area);
    set.pMinZoom = app.add_option("--min-zoom", line.nMinZoom,
                                  "Coarsest zoom of the range (0 to 19), instead of --max-level")
                       ->group(area);
    set.pMaxZoom = app.add_option("--max-zoom", line.nMaxZoom,
                                  "Finest zoom of the range (0 to 19), instead of --min-level")
                       ->group(area);
    set.pUrlTemplate =
        app.add_option("--url-template", line.strUrlTemplate,
                       "Fetch the tiles from this URL template instead of a server, such as "
                       "https://tiles.example.net/{z}/{x}/{y}.png; --server and --language are "
                       "then not needed")
            ->group(area);
    set.pSubdomains =
        app.add_option("--subdomains", line.strSubdomains,
                       "Subdomains for the template's {s}, separated by commas (a,b,c)")
            ->group(area);
    set.pServer =
        app.add_option("--server", line.nServer,
                       "Tile server 1 to " + std::to_string(kTileUrlServers) + " (default 1)")
            ->group(area);
    // The help text lists the language codes from LanguageCodesText, so it follows the language
    // table.
    set.pLanguage =
        app.add_option("--language", line.strLanguage, "Map labels: " + LanguageCodesText())
            ->group(area);
    set.pWorkers =
        app.add_option("--workers", line.nWorkers,
                       "Downloads at once, " + std::to_string(kMinWorkers) + " to " +
                           std::to_string(kMaxWorkers) + "; others are clamped (default " +
                           std::to_string(kDefaultWorkers) + ")")
            ->group(area);
    set.pConnections =
        app.add_option("--connections", line.nConnections,
                       "Connections to one tile host at once, at most " +
                           std::to_string(kMaxConnections) +
                           "; others are clamped (default 0: one per worker over HTTP/1.1, one "
                           "over HTTP/2, which carries all requests at once)")
            ->group(area);
    // DefineRequest passes false, so set.pOutput is assigned only by Define.
    if (bWithOutput) {
        set.pOutput = app.add_option("-o,--output", line.strOutput, "Folder to save the tiles in")
                          ->group(area);
    }
}

// Define (through DefineRunOptions) and DefineRequest share these options, each filing them under
// its own help group.
void CDownloadArguments::DefinePlanOptions(CLI::App& app, const char* szGroup) {
    CDownloadLine& line = m_line;
    // With TakeAll, every --tiles-from given is collected into line.tilesFrom. The last one does
    // not replace the earlier ones.
    app.add_option("--tiles-from", line.tilesFrom,
                   "Fetch the tiles listed in these files instead of a rectangle: "
                   "failed-tiles lists, or any files of lines starting with level, x, y")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(szGroup);
    // The I/N text is stored as given. Its numbers are not checked here.
    app.add_option("--shard", line.strShard,
                   "I/N: fetch only the I-th (from 0) of N equal slices of the run's tiles, so "
                   "that N copies of the command share one run (and one folder)")
        ->group(szGroup);
}

void CDownloadArguments::DefineRunOptions(CLI::App& app) {
    CDownloadLine& line = m_line;
    COptionSet& set = m_set;
    CDownloadOptions& options = m_given;
    const char* const run = "How to download";
    DefinePlanOptions(app, run);
    // The "!--no-skip-saved" form sets the same bool to false. The handle records that either form
    // was given, so a settings-file value applies only when neither was.
    set.pSkipSaved = app.add_flag("--skip-saved,!--no-skip-saved", line.bSkipSaved,
                                  "Leave tiles whose file already exists as they are (or not, "
                                  "whatever the settings file says)")
                         ->group(run);
    set.pRefresh =
        app.add_option("--refresh-older-than", line.strRefreshOlderThan,
                       "Ask again for saved tiles at least this old (30d, 12h, 45m, 0 for all), "
                       "only if changed: an unchanged tile is kept and its time renewed, a "
                       "changed one replaced; younger ones are skipped")
            ->group(run);
    // CLI::Range refuses a count above kMaxRetries while parsing, before any download.
    app.add_option("--retries", line.nRetries,
                   "Ask again this many times for a tile after a transient failure (no "
                   "connection, time-out, cut body, 5xx, 429), at most " +
                       std::to_string(kMaxRetries) + "; 0: one request per tile (default 3)")
        ->check(CLI::Range(0u, kMaxRetries))
        ->group(run);
    app.add_option("--retry-delay", line.nRetryDelayMs,
                   "Milliseconds before the first retry, doubled for each next one, with jitter "
                   "(default 1000); a longer Retry-After of the server is waited instead")
        ->group(run);
    // The value goes straight into m_given. RateProblem's message, when non-empty, is the parse
    // error, so an out-of-range rate never reaches dRate.
    app.add_option("--rate", options.dRate,
                   "At most this many requests per second over all workers, from 0.001 to "
                   "100000 (default 0: no limit)")
        ->check(RateProblem, "RATE")
        ->group(run);
    app.add_option("--user-agent", options.strUserAgent,
                   "User-Agent text of the requests (default: the program's name)")
        ->group(run);
    // TakeAll keeps every --header in order. The same applies to --placeholder and
    // --placeholder-header below.
    app.add_option("--header", line.headers,
                   "Send this header with every request, as \"Name: value\" (repeatable; "
                   "Host, Content-Length and Transfer-Encoding are the program's)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(run);
    app.add_option("--placeholder", line.placeholders,
                   "An image the server answers in place of a tile it does not have (repeatable): "
                   "an answer with these bytes is not saved, an older tile is kept, and it is "
                   "counted as a placeholder, not as failed")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(run);
    app.add_option("--placeholder-header", line.placeholderHeaders,
                   "\"Name: value\": an answer carrying this header is a placeholder, whatever "
                   "its body (repeatable)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(run);
    app.add_option("--blank", line.strBlank,
                   "keep (the default) or skip: with skip, an image of one colour (a blank sea, "
                   "a transparent tile) is not saved and counted as blank")
        ->group(run);
    app.add_flag("--accept-any-body", options.bAcceptAnyBody,
                 "Save any body of a 200 answer as the tile; without it only a whole PNG, JPEG, "
                 "WebP or GIF is saved (for servers whose tiles are in another format)")
        ->group(run);
    // Checked by IsHostAndPort while parsing, so only a bracketed-or-plain host with a port
    // passes.
    app.add_option("--connect-to", options.strConnectTo,
                   "Send every request to this address:port instead of the tile host, keeping "
                   "the URLs (a local mirror or test server)")
        ->check(
            [](const std::string& text) {
                return IsHostAndPort(text) ? std::string()
                                           : "takes host:port with a port from 1 "
                                             "to 65535, not \"" +
                                                 text + "\"";
            },
            "HOST:PORT")
        ->group(run);
    app.add_option("--proxy", options.strProxy,
                   "Send every request through this proxy, http://[user:password@]host:port "
                   "(default: the settings file's Proxy, else http_proxy, https_proxy and "
                   "no_proxy of the environment)")
        ->check(
            [](const std::string& text) {
                // A true status means the proxy is accepted. On refusal, the URL is shown through
                // MaskUrl together with the reason ProxyRefusal gave.
                const CStatus status = ProxyRefusal(text);
                return status ? std::string()
                              : "\"" + MaskUrl(text) + "\" refused: " + status.Reason();
            },
            "URL")
        ->group(run);
    const char* const output = "Output";
    app.add_flag("--dry-run", options.bDryRun,
                 "Print the number of tiles per level and in total, download nothing")
        ->group(output);
    app.add_flag("--json", options.bJson,
                 "Print the summary (or the dry run's counts) as JSON on standard output")
        ->group(output);
    app.add_option("--mbtiles", line.strMbtiles,
                   "After the run, pack every tile of the folder into this MBTiles file (one "
                   "SQLite file that offline map apps read), or GeoPackage or PMTiles file when "
                   "its name ends in .gpkg or .pmtiles, as pack chooses; an earlier one is "
                   "replaced")
        ->group(output);
}

void CDownloadArguments::DefineServiceOptions(CLI::App& app) {
    CDownloadOptions& options = m_given;
    const char* const service = "Map services (instead of --url-template)";
    // Only --wms and --wmts keep handles. The other service options are found by name prefix in
    // CheckServiceOptions.
    m_set.pWms = app.add_option("--wms", options.wms.strUrl,
                                "Fetch each tile from this WMS service URL as a GetMap of its "
                                "EPSG:3857 box; the URL's own query parameters are kept")
                     ->group(service);
    app.add_option("--wms-layers", options.wms.strLayers,
                   "The WMS layers to draw, separated by commas")
        ->group(service);
    app.add_option("--wms-styles", options.wms.strStyles,
                   "Their styles, separated by commas (default: each layer's own)")
        ->group(service);
    app.add_option("--wms-format", options.wms.strFormat, "image/png (the default) or image/jpeg")
        ->group(service);
    app.add_option("--wms-version", options.wms.strVersion, "1.3.0 (the default) or 1.1.1")
        ->group(service);
    app.add_flag("--wms-transparent", options.wms.bTransparent, "Ask for a transparent background")
        ->group(service);
    m_set.pWmts = app.add_option("--wmts", options.strWmtsUrl,
                                 "Fetch the tiles of a WMTS layer; the URL of the service's "
                                 "GetCapabilities document")
                      ->group(service);
    app.add_option("--wmts-layer", options.wmts.strLayer,
                   "The layer's identifier, as the capabilities name it")
        ->group(service);
    app.add_option("--wmts-style", options.wmts.strStyle, "Its style (default: the layer's own)")
        ->group(service);
    app.add_option("--wmts-matrix-set", options.wmts.strMatrixSet,
                   "Its tile matrix set (default: the first that is web-mercator)")
        ->group(service);
    app.add_option("--wmts-format", options.wmts.strFormat,
                   "Its image format (default: image/png when offered)")
        ->group(service);
    // CLI::IsMember refuses any size other than 256 or 512 while parsing.
    app.add_option("--tile-size", options.nTileSize,
                   "Pixels on a tile's side, 256 (the default) or 512: the size WMS and WMTS "
                   "tiles are asked at, and {size} in a template")
        ->check(CLI::IsMember({256, 512}))
        ->group(service);
    app.add_flag("--retina", options.bRetina,
                 "High-density tiles: a template's {r} becomes @2x (else it is left out)")
        ->group(service);
}

// Each service's options go with it, and one source at a time.
CStatus CDownloadArguments::CheckServiceOptions() const {
    // verify takes the request alone: no tile server, so no service options.
    if (m_set.pWms == nullptr) {
        // Without service options there is nothing to check. Returning early here also avoids
        // reading the null handles below.
        return COk{};
    }
    // count() is the number of times each option appeared on the line. Values from elsewhere do
    // not count.
    const bool bWms = m_set.pWms->count() > 0;
    const bool bWmts = m_set.pWmts->count() > 0;
    // Each given source adds one. At most one of the three may appear. Giving none is allowed and
    // leaves the tile server to --server.
    if (int(bWms) + int(bWmts) + int(m_set.pUrlTemplate->count() > 0) > 1) {
        return CStatus::Failure("give one of --url-template, --wms and --wmts");
    }
    // Every option on the app is visited, but only the ones given are checked for their service
    // prefix.
    for (const CLI::Option* pOption : m_pApp->get_options()) {
        const std::string& name = pOption->get_name();
        if (pOption->count() == 0) {
            continue;
        }
        // "--wms-" and "--wmts-" differ at their fifth character, so neither prefix matches the
        // other's options. --wms and --wmts themselves match neither, since they have no trailing
        // dash.
        if (name.starts_with("--wms-") && !bWms) {
            return CStatus::Failure(name + " goes with --wms");
        }
        if (name.starts_with("--wmts-") && !bWmts) {
            return CStatus::Failure(name + " goes with --wmts");
        }
    }
    // The layer has no default, unlike the style, matrix set and format.
    if (bWmts && m_given.wmts.strLayer.empty()) {
        return CStatus::Failure(
            "--wmts needs --wmts-layer: the layer's identifier, as its capabilities name it");
    }
    return COk{};
}

void CDownloadArguments::Define(CLI::App& app) {
    // m_pApp is set before any option is added, so the checks can walk this app's options later.
    m_pApp = &app;
    // The order of these calls is the order of the groups in the help. DefineRunOptions also adds
    // the plan options through DefinePlanOptions.
    DefineRequestOptions(app, true);
    DefineServiceOptions(app);
    DefineRunOptions(app);
}

void CDownloadArguments::DefineRequest(CLI::App& app) {
    m_pApp = &app;
    // No output folder and no service or run options are registered here, so m_set.pOutput and the
    // service handles are not assigned by this path.
    DefineRequestOptions(app, false);
    DefinePlanOptions(app, "The request (as in the window)");
}

CStatus CDownloadArguments::CheckNoEmptyValue() const {
    const std::string strProblem = EmptyValueProblem(*m_pApp);
    // Wrapping COk{} in CStatus gives both branches of the conditional one type.
    return strProblem.empty() ? CStatus(COk{}) : CStatus::Failure(strProblem);
}
