/*
 * Turns the program's arguments into a CFetchParse: either the options to run with, or an exit
 * code with the text to print. CLI11 first fills CCommandLine with the values as typed, plus a few
 * CFetchOptions fields bound directly. COptionSet keeps the options whose presence decides
 * something, since a value equal to its default cannot tell "given" from "left out". After
 * parsing, values given as empty and names that are not UTF-8 are rejected. The rest is built
 * either by BuildPack for the pack subcommand, or by BuildRequest, which starts from the settings
 * file (or its defaults) and lets the line override each value. Every problem found ends the parse
 * with kExitBadInput and one message, and no options.
 */
#include "app/fetch/FetchOptions.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/common/Settings.h"
#include "app/common/TileChoices.h"
#include "engine/TileLocation.h"
#include "http/Url.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace {

// Printed above the option list by --help; kFooter is printed below it.
const char* const kDescription =
    "orvelle-fetch: download the map tiles of a rectangle over a range of levels into a folder\n"
    "tree, without a window. It takes the same request as the window (corners, levels, server,\n"
    "language, workers, folder), with the same checks, and writes the same files: one file per\n"
    "tile under <folder>/tiles, a log per worker, and failed-tiles.tsv listing the tiles that\n"
    "could not be fetched.";

// The codes listed match the kExit constants of FetchOptions.h; 129 and 143 are kExitSignalBase
// plus the signal's number.
const char* const kFooter =
    "Levels: 17 is the whole world in one tile, each level below it doubles the rows and\n"
    "columns, down to -2. Zoom is 17 - level: zoom 0 is the whole world, zoom 19 level -2.\n"
    "\n"
    "URL templates: {z} zoom, {x} column, {y} row from the north, {-y} row from the south\n"
    "(TMS), {q} quadkey, {level} level, {s} one of --subdomains. Public tile servers have usage\n"
    "policies: put a contact in --user-agent, keep --rate low, do not download in bulk.\n"
    "\n"
    "Examples:\n"
    "  orvelle-fetch --west 116.2 --north 40.1 --east 116.6 --south 39.8 \\\n"
    "      --min-level 5 --max-level 7 --output ./maps\n"
    "  orvelle-fetch --settings DownLoadCfg.ini --dry-run\n"
    "  orvelle-fetch --url-template 'https://{s}.tiles.example.net/{z}/{x}/{y}.png?key=abc' \\\n"
    "      --subdomains a,b,c --rate 2 --west 116.2 --north 40.1 --east 116.6 --south 39.8 \\\n"
    "      --min-zoom 10 --max-zoom 12 --output ./maps\n"
    "  orvelle-fetch --tiles-from ./maps/failed-tiles.tsv --output ./maps\n"
    "  orvelle-fetch pack ./maps maps.mbtiles\n"
    "  orvelle-fetch --settings DownLoadCfg.ini --shard 2/8 --output ./maps\n"
    "  orvelle-fetch pack --append all.mbtiles ./maps-a ./maps-b\n"
    "\n"
    "Every run writes index.html into the folder: open it in a browser to see the tiles\n"
    "offline.\n"
    "\n"
    "Exit codes:\n"
    "  0    every tile saved or skipped\n"
    "  1    some tiles failed; failed-tiles.tsv in the folder lists them\n"
    "  2    bad input: nothing was downloaded or written\n"
    "  3    the tiles were saved but the --mbtiles file could not be written\n"
    "  130  interrupted (Ctrl-C): tiles in flight finished, the list and summary written\n"
    "  143  stopped by SIGTERM (129: SIGHUP), the same way\n";

// "zh or en (default zh)": the codes of the language list, the first entry the default.
std::string LanguageCodesText() {
    // The first code gets no separator, the last one " or ", the others ", ": three codes a, b, c
    // give "a, b or c (default a)", and a single code gives "a (default a)".
    std::string text;
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        text += (nLanguage == 0 ? "" : nLanguage + 1 == kTileUrlLanguages ? " or " : ", ");
        text += kLanguageNames[nLanguage].szCode;
    }
    return text + " (default " + kLanguageNames[0].szCode + ")";
}

bool FileReadable(const std::string& path) {
    // Only whether the file opens for reading; the stream closes on return.
    std::ifstream file(path);
    return file.good();
}

// --rate's check: strtod reads "nan" and "1e-300" too, which an interval cannot be made of.
std::string RateProblem(const std::string& text) {
    // strtod with an end pointer, so that the whole text must be a number: "2x" stops early and
    // fails, and "" is refused before the end is even compared.
    char* pEnd = nullptr;
    const double dRate = std::strtod(text.c_str(), &pEnd);
    const bool bNumber = !text.empty() && pEnd == text.c_str() + text.size();
    // NaN fails every comparison and "inf" is above kMaxRate, so both fall through to the message;
    // negative values fail the same way.
    if (bNumber && (dRate == 0.0 || (dRate >= kMinRate && dRate <= kMaxRate))) {
        // An empty string is CLI11's sign that the check passed; any other text becomes the error
        // message.
        return {};
    }
    return "takes 0 (no limit) or a number of requests per second from 0.001 (one in "
           "1,000 seconds) to 100,000, not \"" +
           text + "\"";
}

// "host:port" with a port of 1 to 65535 (an IPv6 address goes in brackets), as the HTTP client
// reads an authority.
bool IsHostAndPort(const std::string& text) {
    // The last ']' tells an IPv6 address's own colons from the port's: "[::1]" has no port,
    // "[::1]:8080" has one, and "example.net" without a colon fails here.
    const size_t colon = text.rfind(':');
    const size_t bracket = text.rfind(']');
    const bool bHasPort =
        colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    // The port's range and the rest of the authority are left to AuthorityReason; an empty reason
    // means it is accepted.
    return bHasPort && AuthorityReason(text).empty();
}

// A value given as "" would be read as 0 (a corner, a level) or as nothing, which is never what
// was meant: every option that takes a value needs one.
std::string EmptyValueProblem(const CLI::App& app) {
    for (const CLI::Option* pOption : app.get_options()) {
        // An option that expects no value cannot be given as empty, so only options taking values
        // are looked at.
        if (pOption->get_expected_min() == 0) {
            continue;  // a flag
        }
        // results() are the raw strings as given, before conversion, so "" is still visible here
        // even for a number.
        for (const std::string& value : pOption->results()) {
            if (value.empty()) {
                return pOption->get_name() + " needs a value; it was given as empty";
            }
        }
    }
    return {};
}

// The values as typed, filled in by CLI11; most are copied into the request only when their option
// was given, so these defaults matter only where a field is used unconditionally.
struct CCommandLine {
    std::string strSettings;
    double dWest = 0, dNorth = 0, dEast = 0, dSouth = 0;
    int32_t nMinLevel = 0, nMaxLevel = 0, nServer = 1;
    int32_t nMinZoom = 0, nMaxZoom = 0;
    std::string strUrlTemplate, strSubdomains;
    std::string strLanguage;
    uint32_t nWorkers = kDefaultWorkers;
    std::string strOutput;
    std::vector<std::string> tilesFrom;
    std::string strShard;
    std::string strMbtiles, strAppend;
    std::vector<std::string> packArguments;
    // These two are always copied into options.retry, so they are the run's retry defaults with or
    // without a settings file.
    uint32_t nRetries = kDefaultRetries, nRetryDelayMs = 1000;
    // Used only when --skip-saved or --no-skip-saved was given; otherwise the settings file's
    // value (false without one) stays.
    bool bSkipSaved = false;
};

// Pointers owned by the CLI::App that created them, valid only while that app lives, which is the
// span of ParseFetchArguments; count() > 0 means the option appeared on the line.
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
    CLI::Option* pServer = nullptr;
    CLI::Option* pLanguage = nullptr;
    CLI::Option* pWorkers = nullptr;
    CLI::Option* pOutput = nullptr;
    CLI::Option* pSkipSaved = nullptr;
};

// Binds each option of the request to its field of line and records the pointers needed later;
// --settings needs none, since an empty strSettings already means it was not given.
COptionSet DefineRequestOptions(CLI::App& app, CCommandLine& line) {
    COptionSet set;
    const char* const area = "The request (as in the window)";
    app.add_option("--settings", line.strSettings,
                   "Take every value below that is not given from this settings file, as the "
                   "window saved it (DownLoadCfg.ini)")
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
    // --min-zoom is the coarse end, so it stands for --max-level, and --max-zoom for --min-level;
    // TakeLevels makes the swap.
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
    // Taken as 1-based and not range-checked here: BuildRequest turns a value outside 1 to
    // kTileUrlServers into NO_SELECTION instead of refusing it.
    set.pServer =
        app.add_option("--server", line.nServer,
                       "Tile server 1 to " + std::to_string(kTileUrlServers) + " (default 1)")
            ->group(area);
    set.pLanguage =
        app.add_option("--language", line.strLanguage, "Map labels: " + LanguageCodesText())
            ->group(area);
    set.pWorkers =
        app.add_option("--workers", line.nWorkers,
                       "Downloads at once, " + std::to_string(kMinWorkers) + " to " +
                           std::to_string(kMaxWorkers) + "; others are clamped (default " +
                           std::to_string(kDefaultWorkers) + ")")
            ->group(area);
    set.pOutput =
        app.add_option("-o,--output", line.strOutput, "Folder to save the tiles in")->group(area);
    return set;
}

// rate, user agent, connect-to, dry run and JSON go straight into options because they need no
// conversion or settings fallback; the rest go into line, and set gains the skip-saved flag.
void DefineRunOptions(CLI::App& app, CCommandLine& line, CFetchOptions& options, COptionSet& set) {
    const char* const run = "How to download";
    // TakeAll overrides the TakeLast default, so several files, in one option or repeated, are all
    // kept in order.
    app.add_option("--tiles-from", line.tilesFrom,
                   "Fetch the tiles listed in these files instead of a rectangle: "
                   "failed-tiles lists, or any files of lines starting with level, x, y")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(run);
    app.add_option("--shard", line.strShard,
                   "I/N: fetch only the I-th (from 0) of N equal slices of the run's tiles, so "
                   "that N copies of the command share one run (and one folder)")
        ->group(run);
    // The "!" name sets false, and either name counts as given, so the line can override the
    // settings file both ways.
    set.pSkipSaved = app.add_flag("--skip-saved,!--no-skip-saved", line.bSkipSaved,
                                  "Leave tiles whose file already exists as they are (or not, "
                                  "whatever the settings file says)")
                         ->group(run);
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
    // CLI11 runs the check on the text before converting it into dRate, so a refused value never
    // reaches options.
    app.add_option("--rate", options.dRate,
                   "At most this many requests per second over all workers, from 0.001 to "
                   "100000 (default 0: no limit)")
        ->check(RateProblem, "RATE")
        ->group(run);
    app.add_option("--user-agent", options.strUserAgent,
                   "User-Agent text of the requests (default: the program's name)")
        ->group(run);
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
    const char* const output = "Output";
    app.add_flag("--dry-run", options.bDryRun,
                 "Print the number of tiles per level and in total, download nothing")
        ->group(output);
    app.add_flag("--json", options.bJson,
                 "Print the summary (or the dry run's counts) as JSON on standard output")
        ->group(output);
    // Kept as UTF-8 in line so that NonUtf8NameProblem can check it before ParseFetchArguments
    // converts it.
    app.add_option("--mbtiles", line.strMbtiles,
                   "After the run, pack every tile of the folder into this MBTiles file (one "
                   "SQLite file that offline map apps read); an earlier one is replaced")
        ->group(output);
}

// The positional list is required, so a bare "pack" already fails inside app.parse with CLI11's
// own message.
CLI::App* DefinePackCommand(CLI::App& app, CCommandLine& line) {
    CLI::App* pPack = app.add_subcommand(
        "pack", "Pack the tiles of a save folder into one MBTiles file; download nothing");
    pPack
        ->add_option("FOLDERS... FILE", line.packArguments,
                     "The save folders holding tiles/, then the MBTiles file to write (without "
                     "--append)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->required();
    // With --append the positionals are all folders, and the file is this option's value.
    pPack->add_option("--append", line.strAppend,
                      "Add the folders' tiles to this existing MBTiles file instead");
    return pPack;
}

bool ParseNumber(const std::string& text, int64_t& nValue) {
    // from_chars must consume the whole text without error: "", "+1", " 1", "1x" and values beyond
    // int64_t all fail.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    return ec == std::errc() && end == text.data() + text.size();
}

// "I/N" with 0 <= I < N.
bool ParseShard(const std::string& text, CShard& shard) {
    // Splits at the first slash: "2/8" passes, "8/8" fails on I < N, "0/0" on N >= 1, "-1/4" on I
    // >= 0, and "2/8/1" because "8/1" is not a number.
    const size_t slash = text.find('/');
    return slash != std::string::npos && ParseNumber(text.substr(0, slash), shard.nIndex) &&
           ParseNumber(text.substr(slash + 1), shard.nCount) && shard.nCount >= 1 &&
           shard.nIndex >= 0 && shard.nIndex < shard.nCount;
}

// pack FOLDER... FILE, or pack --append FILE FOLDER...
std::string BuildPack(const CCommandLine& line, CFetchOptions& options) {
    // Without --append the last positional is the file: "pack ./maps maps.mbtiles" gives the
    // folders {./maps} and the file maps.mbtiles; with --append every positional stays a folder.
    std::vector<std::string> folders = line.packArguments;
    if (line.strAppend.empty()) {
        if (folders.size() < 2) {
            return "pack: give one or more save folders, then the MBTiles file";
        }
        // Overwrites the --mbtiles value that ParseFetchArguments put in before branching.
        options.strMbtiles = Utf8ToWide(folders.back());
        folders.pop_back();
    } else {
        options.bAppend = true;
        options.strMbtiles = Utf8ToWide(line.strAppend);
    }
    for (const std::string& strFolder : folders) {
        options.packFolders.push_back(Utf8ToWide(strFolder));
    }
    return {};
}

// Names are bytes here, and the program holds them as text: a name that is not UTF-8 would come
// back as another name, so the files would land somewhere else.
std::string NonUtf8NameProblem(const CCommandLine& line) {
    // Pairs of the option's name, for the message, and a pointer into line, which outlives the
    // loop; the first bad name in this order is the one reported.
    std::vector<std::pair<std::string, const std::string*>> names = {
        {"--settings", &line.strSettings},
        {"--output", &line.strOutput},
        {"--mbtiles", &line.strMbtiles},
        {"pack --append", &line.strAppend}};
    for (const std::string& strList : line.tilesFrom) {
        names.emplace_back("--tiles-from", &strList);
    }
    for (const std::string& strArgument : line.packArguments) {
        names.emplace_back("pack's FOLDER or FILE", &strArgument);
    }
    for (const auto& [strOption, pValue] : names) {
        if (!IsValidUtf8(*pValue)) {
            return strOption +
                   ": the name is not valid UTF-8; this program takes only UTF-8 file and folder "
                   "names";
        }
    }
    return {};
}

// The area does not matter for a tile list; a valid one lets the window's checks judge the
// rest of the request (folder, server, language, workers) all the same.
void UseAnyValidArea(CDownloadRequest& request) {
    // Overwrites the corners and levels the settings file gave, which a tile list replaces anyway.
    request.m_dLtLon = request.m_dRbLon = 0.0;
    request.m_dLtLat = request.m_dRbLat = 0.0;
    request.m_nMinLevel = request.m_nMaxLevel = kCoarsestLevel;
}

// The level range, from the levels or from the zooms (either pair, not both). bOptional: a
// settings file or a tile list gives what the line leaves out.
std::string TakeLevels(const CCommandLine& line, const COptionSet& set, bool bOptional,
                       CFetchOptions& options) {
    CDownloadRequest& request = options.request;
    // Whether a pair was given comes from count(), not from the values, since 0 is also a valid
    // level and zoom.
    const bool bLevels = set.pMinLevel->count() > 0 || set.pMaxLevel->count() > 0;
    options.bZooms = set.pMinZoom->count() > 0 || set.pMaxZoom->count() > 0;
    if (bLevels && options.bZooms) {
        return "give the levels either as --min-level and --max-level or as --min-zoom and "
               "--max-zoom, not both";
    }
    if (options.bZooms) {
        // A half zoom pair is refused even with a settings file, since the file holds levels and
        // cannot complete a pair of zooms.
        if (set.pMinZoom->count() == 0 || set.pMaxZoom->count() == 0) {
            return "--min-zoom and --max-zoom go together";
        }
        // The finest zoom is the lowest level.
        request.m_nMinLevel = ZoomOfLevel(line.nMaxZoom);
        request.m_nMaxLevel = ZoomOfLevel(line.nMinZoom);
        return {};
    }
    // Each tuple holds the option, a copy of the typed level and the request field it goes to; a
    // level left out keeps the settings file's value when bOptional allows it.
    for (auto [pOption, nFrom, pTo] :
         {std::tuple{set.pMinLevel, line.nMinLevel, &request.m_nMinLevel},
          std::tuple{set.pMaxLevel, line.nMaxLevel, &request.m_nMaxLevel}}) {
        if (pOption->count() > 0) {
            *pTo = nFrom;
        } else if (!bOptional) {
            return pOption->get_name() + " is required (or take it from --settings FILE)";
        }
    }
    return {};
}

// The request starts as the settings file gives it (or as its defaults), and each option given on
// the line then replaces one field; the order matters, since the tile list's area must come after
// the corners and levels have been read.
std::string BuildRequest(const CCommandLine& line, const COptionSet& set, CFetchOptions& options) {
    CDownloadRequest& request = options.request;
    const bool bSettings = !line.strSettings.empty();
    if (bSettings) {
        // Checked first because LoadSettings of a missing file gives plain defaults, so a mistyped
        // name would otherwise pass silently.
        if (!FileReadable(line.strSettings)) {
            return "--settings: cannot read " + line.strSettings;
        }
        options.strSettings = Utf8ToWide(line.strSettings);
        const CSettingsValues settings = LoadSettings(options.strSettings);
        // Values not on the command line come from the settings file.
        request = RequestFromSettings(settings);
        // The file's choice, replaced below only when the line gives one of the skip-saved flags.
        options.bSkipSaved = settings.m_bSkipSaved;
    } else {
        // Server, language, workers and folder then hold their defaults, while the corners and
        // levels must come from the line.
        request = RequestFromSettings(CSettingsValues());  // what a missing file gives
    }
    const bool bList = !line.tilesFrom.empty();
    if (bList) {
        // All eight area options are refused with a list, the zooms included, so TakeLevels only
        // ever finds none of them given in that case.
        for (CLI::Option* pArea : {set.pWest, set.pNorth, set.pEast, set.pSouth, set.pMinLevel,
                                   set.pMaxLevel, set.pMinZoom, set.pMaxZoom}) {
            if (pArea->count() > 0) {
                return "--tiles-from takes its tiles from the file: leave out " + pArea->get_name();
            }
        }
    }
    // West and north are the left-top corner, east and south the right-bottom one.
    struct {
        CLI::Option* pOption;
        const double* pFrom;
        double* pTo;
    } const coordinates[] = {{set.pWest, &line.dWest, &request.m_dLtLon},
                             {set.pNorth, &line.dNorth, &request.m_dLtLat},
                             {set.pEast, &line.dEast, &request.m_dRbLon},
                             {set.pSouth, &line.dSouth, &request.m_dRbLat}};
    for (const auto& c : coordinates) {
        if (c.pOption->count() > 0) {
            *c.pTo = *c.pFrom;
        } else if (!bSettings && !bList) {
            return c.pOption->get_name() + " is required (or take it from --settings FILE)";
        }
    }
    if (const std::string strProblem = TakeLevels(line, set, bSettings || bList, options);
        !strProblem.empty()) {
        return strProblem;
    }
    // A template without --subdomains is accepted; subdomains without a template are refused.
    if (set.pSubdomains->count() > 0 && set.pUrlTemplate->count() == 0) {
        return "--subdomains goes with --url-template";
    }
    // Converted whether given or not; an empty template stays empty, which CFetchOptions reads as
    // no template.
    options.strUrlTemplate = Utf8ToWide(line.strUrlTemplate);
    options.strSubdomains = Utf8ToWide(line.strSubdomains);
    if (set.pServer->count() > 0) {
        request.m_nServer =
            line.nServer >= 1 && line.nServer <= kTileUrlServers ? line.nServer - 1 : NO_SELECTION;
    }
    if (set.pLanguage->count() > 0) {
        // Stored without a check here, whatever LanguageOfCode gives for an unknown code.
        request.m_nLanguage = LanguageOfCode(line.strLanguage);
    }
    if (set.pWorkers->count() > 0) {
        // Stored as given, with no clamping or range check at this point.
        request.m_nTaskNo = line.nWorkers;
    }
    if (set.pSkipSaved->count() > 0) {
        options.bSkipSaved = line.bSkipSaved;
    }
    if (set.pOutput->count() > 0) {
        request.m_strSaveFolder = Utf8ToWide(line.strOutput);
    }
    if (bList) {
        // After the corners and levels were read, so that the list's placeholder area replaces the
        // settings file's.
        UseAnyValidArea(request);
        for (const std::string& strList : line.tilesFrom) {
            options.tilesFrom.push_back(Utf8ToWide(strList));
        }
    }
    options.bSharded = !line.strShard.empty();
    // bSharded stays true even when the text fails to parse, but the error return then discards
    // options.
    if (options.bSharded && !ParseShard(line.strShard, options.shard)) {
        return "--shard " + line.strShard +
               ": give I/N with N at least 1 and I from 0 to N-1, such as 0/4";
    }
    if (options.bSharded && !line.strMbtiles.empty()) {
        // Each shard would pack the folder while the others still fill it.
        return "--mbtiles does not go with --shard: pack the folder once every shard has ended "
               "(orvelle-fetch pack FOLDER FILE)";
    }
    // Copied unconditionally, so the settings file never sets the retry policy.
    options.retry.nRetries = line.nRetries;
    options.retry.nBaseDelayMs = line.nRetryDelayMs;
    return {};
}

}  // namespace

CFetchParse ParseFetchArguments(int argc, const char* const* argv) {
    CFetchParse parse;
    CLI::App app(kDescription, "orvelle-fetch");
    // A later value wins, so a script can override what an earlier part of its line set.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("orvelle-fetch ") + ORVELLE_VERSION);
    CCommandLine line;
    CFetchOptions options;
    COptionSet set = DefineRequestOptions(app, line);
    DefineRunOptions(app, line, options, set);
    // Owned by app; parsed() is read after the parse to choose the branch.
    const CLI::App* pPack = DefinePackCommand(app, line);

    // CLI11's help, version and error text are captured here instead of printed, so the caller
    // decides where they go.
    std::ostringstream out;
    std::ostringstream err;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // exit writes help and version to out and errors to err and gives 0 for help and version;
        // any other CLI11 code is reported as kExitBadInput.
        const int nCode = app.exit(error, out, err);
        parse.strOut = out.str();
        parse.strErr = err.str();
        parse.nExitCode = nCode == 0 ? kExitAllSaved : kExitBadInput;
        return parse;
    }
    // The empty-value check runs first, and only the first problem found is reported.
    std::string strProblem = EmptyValueProblem(app);
    if (strProblem.empty()) {
        strProblem = NonUtf8NameProblem(line);
    }
    if (!strProblem.empty()) {
        parse.strErr = strProblem + "\nRun with --help for more information.\n";
        parse.nExitCode = kExitBadInput;
        return parse;
    }
    // Converted before branching: the request path keeps it, and BuildPack overwrites it.
    options.strMbtiles = Utf8ToWide(line.strMbtiles);
    // When pack was given, request options that appear beside it are never built into a request.
    options.bPack = pPack->parsed();
    strProblem = options.bPack ? BuildPack(line, options) : BuildRequest(line, set, options);
    if (!strProblem.empty()) {
        parse.strErr = strProblem + "\nRun with --help for more information.\n";
        parse.nExitCode = kExitBadInput;
        return parse;
    }
    // Only this path sets options; nExitCode keeps its 0.
    parse.options = options;
    return parse;
}
