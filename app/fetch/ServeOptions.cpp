#include "app/fetch/ServeOptions.h"

#include <CLI/CLI.hpp>

namespace {

const char* const kServeFooter =
    "Paths: one source is served at /{z}/{x}/{y}.png (.jpg, .jpeg and .webp name the same\n"
    "tile); every source also at /NAME/{z}/{x}/{y}.png, NAME being its file or folder name\n"
    "without extension. /tiles.json (and /NAME/tiles.json) describe a source as TileJSON 3.0,\n"
    "/index.json lists them, /health answers 200 while every source is readable, and / is a\n"
    "page showing them on a map.\n"
    "\n"
    "Examples:\n"
    "  orvelle-fetch serve maps.mbtiles\n"
    "  orvelle-fetch serve ./maps --port 0\n"
    "  orvelle-fetch serve city.mbtiles region.pmtiles ./maps --log\n"
    "  orvelle-fetch serve maps.pmtiles --cors https://app.example.net\n"
    "  orvelle-fetch serve maps.gpkg --bind 0.0.0.0 --public-url https://tiles.example.net\n";

}  // namespace

void CServeArguments::Define(CLI::App& app) {
    CLI::App* pServe = app.add_subcommand(
        "serve",
        "Serve the tiles of save folders or of MBTiles, GeoPackage or PMTiles files over HTTP "
        "as XYZ layers, read-only, until Ctrl-C");
    pServe->footer(kServeFooter);
    pServe->add_option("SOURCE", m_sources, "The save folders or files whose tiles are served")
        ->required();
    // CLI::Range refuses a port outside 0 to 65535 at parse time, and capture_default_str lets the
    // help show the default port.
    pServe->add_option("--port", m_nPort, "The port to listen on (0: any free one)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    pServe
        ->add_option("--bind", m_strBind,
                     "The address to listen on; another than loopback lets other machines in")
        ->capture_default_str();
    // The option is kept so that --no-cors can exclude it, which makes the parser refuse a line
    // that gives both.
    CLI::Option* pCors =
        pServe->add_option("--cors", m_strCors,
                           "The one web origin whose pages may read the tiles (default: any, '*')");
    pServe
        ->add_flag("--no-cors", m_bNoCors,
                   "Send no Access-Control-Allow-Origin: pages of other origins cannot read tiles")
        ->excludes(pCors);
    pServe->add_option("--public-url", m_strPublicUrl,
                       "The address clients reach this server at, behind a proxy, for the tile "
                       "URLs of tiles.json (such as https://tiles.example.net/maps)");
    pServe->add_flag("--log", m_bLog, "Print a line for every request on standard output");
    // Given reads this pointer, which starts as nullptr, so Define must have run first.
    m_pServe = pServe;
}

bool CServeArguments::Given() const {
    return m_pServe->parsed();
}

CResult<CServeOptions> CServeArguments::Build() const {
    CServeOptions options;
    for (const std::string& source : m_sources) {
        options.sources.emplace_back(source);
    }
    options.strBind = m_strBind;
    options.nPort = m_nPort;
    // With neither --cors nor --no-cors, strCorsOrigin keeps its default "*".
    if (m_bNoCors) {
        options.strCorsOrigin.clear();
    } else if (!m_strCors.empty()) {
        // The value goes into a header as it stands: a CR or LF would split the header line, and a
        // space or comma would make it a list of origins.
        if (m_strCors.find_first_of("\r\n ,") != std::string::npos) {
            return CResult<CServeOptions>::Failure(
                "--cors " + m_strCors + ": give one origin, such as https://app.example.net");
        }
        options.strCorsOrigin = m_strCors;
    }
    if (!m_strPublicUrl.empty()) {
        // rfind with position 0 only matches at the start, so these are prefix tests.
        if ((m_strPublicUrl.rfind("http://", 0) != 0 && m_strPublicUrl.rfind("https://", 0) != 0) ||
            m_strPublicUrl.find_first_of("\r\n \"") != std::string::npos) {
            return CResult<CServeOptions>::Failure(
                "--public-url " + m_strPublicUrl +
                ": give the address as http://… or https://…, such as https://tiles.example.net");
        }
        options.strPublicUrl = m_strPublicUrl;
        while (options.strPublicUrl.size() > 8 && options.strPublicUrl.back() == '/') {
            options.strPublicUrl.pop_back();
        }
    }
    options.bAccessLog = m_bLog;
    return options;
}
