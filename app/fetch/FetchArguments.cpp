/*
 * Turns the command line into one CFetchParse that says which command to run or what to print and
 * exit with. ParseFetchArguments calls ParseOf, which defines the download, pack, serve and verify
 * arguments on a single CLI11 app, parses, checks the given values and names, and builds the
 * options of one command. Help, version and parse errors are not printed here: their text and exit
 * code are captured in the result for the caller. The JSON flag comes from the built download
 * options when there are any, and otherwise from a scan of the raw words.
 */
#include "app/fetch/FetchArguments.h"
#include "app/fetch/Utf8Names.h"

#include <CLI/CLI.hpp>

#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "app/fetch/FetchExitCodes.h"
#include "platform/Utf8.h"

namespace {

const char* const kDescription =
    "orvelle-fetch: download the map tiles of a rectangle over a range of levels into a folder\n"
    "tree, without a window. It takes the same request as the window (corners, levels, server,\n"
    "language, workers, folder), with the same checks, and writes the same files: one file per\n"
    "tile under <folder>/tiles, a log per worker, and failed-tiles.tsv listing the tiles that\n"
    "could not be fetched.";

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
    "  orvelle-fetch --area district.geojson --min-level 5 --max-level 7 --output ./maps\n"
    "  orvelle-fetch --url-template 'https://{s}.tiles.example.net/{z}/{x}/{y}.png?key=abc' \\\n"
    "      --subdomains a,b,c --rate 2 --west 116.2 --north 40.1 --east 116.6 --south 39.8 \\\n"
    "      --min-zoom 10 --max-zoom 12 --output ./maps\n"
    "  orvelle-fetch --tiles-from ./maps/failed-tiles.tsv --output ./maps\n"
    "  orvelle-fetch pack ./maps maps.mbtiles\n"
    "  orvelle-fetch --settings DownLoadCfg.ini --shard 2/8 --output ./maps\n"
    "  orvelle-fetch pack --append all.mbtiles ./maps-a ./maps-b\n"
    "  orvelle-fetch --settings DownLoadCfg.ini --refresh-older-than 30d\n"
    "  orvelle-fetch --settings DownLoadCfg.ini --header 'Referer: https://maps.example.net/'\n"
    "  orvelle-fetch pack ./maps maps.gpkg     (or maps.pmtiles, or --dedup maps.mbtiles)\n"
    "  orvelle-fetch serve maps.mbtiles --port 8470\n"
    "  orvelle-fetch verify ./maps --settings DownLoadCfg.ini --missing missing.tsv\n"
    "\n"
    "Every run writes index.html into the folder: open it in a browser to see the tiles\n"
    "offline.\n"
    "\n"
    "Exit codes:\n"
    "  0    every tile saved or skipped\n"
    "  1    some tiles failed; failed-tiles.tsv in the folder lists them (or a refresh could\n"
    "       not keep the validators it learnt in tile-validators.tsv)\n"
    "  2    bad input: nothing was downloaded or written\n"
    "  3    the tiles were saved but the --mbtiles file could not be written\n"
    "  130  interrupted (Ctrl-C): tiles in flight finished, the list and summary written\n"
    "  143  stopped by SIGTERM (129: SIGHUP), the same way\n";

// Pairs each name with the label of the option that gave it, so CheckUtf8Names can say which
// option holds a name that is not UTF-8; the entries point into line and pack, which outlive the
// check.
CStatus CheckGivenNames(const CDownloadLine& line, const CPackLine& pack) {
    CGivenNames names = {{"--settings", &line.strSettings},
                         {"--area", &line.strArea},
                         {"--output", &line.strOutput},
                         {"--mbtiles", &line.strMbtiles},
                         {"pack --append", &pack.strAppend}};
    // Options taking several values add one entry per value, all under the same label.
    for (const std::string& strList : line.tilesFrom) {
        names.emplace_back("--tiles-from", &strList);
    }
    for (const std::string& strFile : line.placeholders) {
        names.emplace_back("--placeholder", &strFile);
    }
    for (const std::string& strArgument : pack.arguments) {
        names.emplace_back("pack's FOLDER or FILE", &strArgument);
    }
    return CheckUtf8Names(names);
}

CFetchParse BadArgument(const std::string& strProblem) {
    CFetchParse parse;
    // Every bad argument ends with the same hint and exit code 2, whichever check refused it.
    parse.strErr = strProblem + "\nRun with --help for more information.\n";
    parse.nExitCode = kExitBadInput;
    return parse;
}

// The options of the command that was named, or why they cannot be made.
template <class TOptions>
CFetchParse Built(CResult<TOptions> built, std::optional<TOptions> CFetchParse::*pWhich) {
    // A command whose options cannot be built is reported like any other bad argument, with the
    // builder's reason as the message.
    if (!built) {
        return BadArgument(built.Reason());
    }
    CFetchParse parse;
    // The member pointer picks which of the four optionals is filled, so one template serves every
    // command and leaves the others empty.
    parse.*pWhich = std::move(built.Value());
    return parse;
}

// Looked for in the words themselves: a line the parser refuses has no options to ask.
bool AsksForJson(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // Words after "--" are positional values, not options, so a file named "--json" there does
        // not turn on JSON output.
        if (word == "--") {
            return false;
        }
        if (word == "--json") {
            return true;
        }
    }
    return false;
}

// Declared ahead so that the public entry point can come first in the file.
CFetchParse ParseOf(int argc, const char* const* argv);

}  // namespace

CFetchParse ParseFetchArguments(int argc, const char* const* argv) {
    CFetchParse parse = ParseOf(argc, argv);
    // A download line that parsed carries its own --json value; pack, serve, verify and refused
    // lines fall back to scanning argv.
    parse.bJson = parse.download ? parse.download->bJson : AsksForJson(argc, argv);
    return parse;
}

namespace {

CFetchParse ParseOf(int argc, const char* const* argv) {
    CLI::App app(kDescription, "orvelle-fetch");
    // A later value wins, so a script can override what an earlier part of its line set.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("orvelle-fetch ") + ORVELLE_VERSION);
    CDownloadArguments download;
    download.Define(app);
    CPackArguments pack;
    pack.Define(app);
    CServeArguments serve;
    serve.Define(app);
    CVerifyArguments verify;
    verify.Define(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int nCode = app.exit(error, out, err);
        CFetchParse parse;
        parse.strOut = out.str();
        parse.strErr = err.str();
        // Any nonzero CLI11 code is mapped to kExitBadInput, so scripts see only 0 or 2 from the
        // parser.
        parse.nExitCode = nCode == 0 ? kExitAllSaved : kExitBadInput;
        return parse;
    }
    // The checks run in a fixed order and the first failure wins: empty values, then the download
    // and pack names, then serve's sources, then verify's names; each later check runs only while
    // given still succeeds.
    CStatus given = download.CheckNoEmptyValue();
    if (given) {
        given = CheckGivenNames(download.Line(), pack.Line());
    }
    // The given guard keeps the first problem found, so of several bad sources only the first is
    // reported.
    for (const std::string& source : serve.Sources()) {
        if (given && !IsValidUtf8(source)) {
            given = CStatus::Failure(
                "serve's SOURCE: the name is not valid UTF-8; this program takes only UTF-8 file "
                "and folder names");
        }
    }
    if (given && verify.Given()) {
        given = verify.CheckNames();
    }
    if (!given) {
        return BadArgument(given.Reason());
    }
    // When more than one subcommand was named, verify wins over pack and pack over serve; the
    // download is built only when no subcommand was named.
    if (verify.Given()) {
        return Built(verify.Build(), &CFetchParse::verify);
    }
    if (pack.Given()) {
        return Built(pack.Build(), &CFetchParse::pack);
    }
    if (serve.Given()) {
        return Built(serve.Build(), &CFetchParse::serve);
    }
    return Built(download.Build(), &CFetchParse::download);
}

}  // namespace
