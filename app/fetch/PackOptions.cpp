#include "app/fetch/PackOptions.h"

#include <CLI/CLI.hpp>

#include <optional>

void CPackArguments::Define(CLI::App& app) {
    CLI::App* pPack = app.add_subcommand(
        "pack",
        "Pack the tiles of a save folder into one MBTiles, GeoPackage or PMTiles file; download "
        "nothing");
    pPack
        ->add_option("FOLDERS... FILE", m_line.arguments,
                     "The save folders holding tiles/, then the file to write (without --append)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->required();
    pPack->add_option("--append", m_line.strAppend,
                      "Add the folders' tiles to this existing MBTiles file instead");
    pPack->add_option("--format", m_line.strFormat,
                      "mbtiles, gpkg (GeoPackage) or pmtiles; without it, the file's extension "
                      "chooses (.gpkg, .pmtiles, anything else MBTiles)");
    pPack->add_flag("--dedup", m_line.bDedup,
                    "Store identical tiles once (MBTiles: tiles becomes a view over map and "
                    "images)");
    m_pPack = pPack;
}

bool CPackArguments::Given() const {
    return m_pPack->parsed();
}

// pack FOLDER... FILE, or pack --append FILE FOLDER...
CResult<CPackOptions> CPackArguments::Build() const {
    CPackOptions options;
    std::vector<std::string> folders = m_line.arguments;
    if (m_line.strAppend.empty()) {
        if (folders.size() < 2) {
            return CResult<CPackOptions>::Failure(
                "pack: give one or more save folders, then the MBTiles file");
        }
        options.target = folders.back();
        folders.pop_back();
    } else {
        options.bAppend = true;
        options.target = m_line.strAppend;
    }
    for (const std::string& strFolder : folders) {
        options.folders.emplace_back(strFolder);
    }
    options.bDedup = m_line.bDedup;
    options.eFormat = PackFormatOfPath(options.target);
    if (!m_line.strFormat.empty()) {
        const std::optional<EPackFormat> eFormat = ParsePackFormat(m_line.strFormat);
        if (!eFormat) {
            return CResult<CPackOptions>::Failure("pack --format: unknown format '" +
                                                  m_line.strFormat +
                                                  "'; give mbtiles, gpkg or pmtiles");
        }
        options.eFormat = *eFormat;
    }
    return options;
}
