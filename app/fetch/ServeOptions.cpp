#include "app/fetch/ServeOptions.h"

#include <CLI/CLI.hpp>

void CServeArguments::Define(CLI::App& app) {
    CLI::App* pServe = app.add_subcommand(
        "serve",
        "Serve the tiles of a save folder or of an MBTiles, GeoPackage or PMTiles file at "
        "/{z}/{x}/{y}.png to programs on this machine, read-only, until Ctrl-C");
    pServe->add_option("SOURCE", m_strSource, "The save folder or file whose tiles are served")
        ->required();
    pServe->add_option("--port", m_nPort, "The port to listen on (0: any free one)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    pServe
        ->add_option("--bind", m_strBind,
                     "The address to listen on; another than loopback lets other machines in")
        ->capture_default_str();
    m_pServe = pServe;
}

bool CServeArguments::Given() const {
    return m_pServe->parsed();
}

CResult<CServeOptions> CServeArguments::Build() const {
    CServeOptions options;
    options.source = m_strSource;
    options.strBind = m_strBind;
    options.nPort = m_nPort;
    return options;
}
