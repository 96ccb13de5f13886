/*
 * Declares the pack subcommand on a CLI11 parser and turns what it parsed into CPackOptions.
 * Define must run before the parse, because it binds every option to a field of m_line, and Build
 * runs after it. Define also records each text option with its name, target string and option
 * pointer, so CheckTexts can tell an option given empty from one not given. Given asks the stored
 * subcommand pointer whether pack was named.
 */
#include "app/fetch/PackOptions.h"

#include <CLI/CLI.hpp>

#include <optional>

#include "platform/Utf8.h"

void CPackArguments::Define(CLI::App& app) {
    CLI::App* pPack = app.add_subcommand(
        "pack",
        "Pack the tiles of a save folder into one MBTiles, GeoPackage or PMTiles file; download "
        "nothing");
    // TakeAll keeps every positional value; required means at least one must be given, and Build
    // decides how many are folders.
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
    // Each entry pairs the option's name for messages, the string it fills and the option itself,
    // whose count later shows whether it was given at all.
    m_texts = {
        {"--name", &m_line.strName,
         pPack->add_option("--name", m_line.strName,
                           "The name the file gives its tiles (default: the first folder's name; "
                           "an appended file keeps its own)")},
        {"--description", &m_line.strDescription,
         pPack->add_option("--description", m_line.strDescription,
                           "A description of the tiles, written into the file")},
        {"--attribution", &m_line.strAttribution,
         pPack->add_option("--attribution", m_line.strAttribution,
                           "Who made the map, for readers that show it beside the tiles (MBTiles "
                           "and PMTiles)")},
    };
    // Kept so Given can ask the parser whether this subcommand was parsed.
    m_pPack = pPack;
}

CStatus CPackArguments::CheckTexts() const {
    for (const CTextOption& text : m_texts) {
        // An option left out keeps its empty string, which later means "not given"; only options
        // actually given are checked.
        if (text.pOption->count() == 0) {
            continue;
        }
        if (text.pValue->empty()) {
            return CStatus::Failure(std::string("pack ") + text.szName +
                                    ": the text is empty; give the text or leave the option out");
        }
        if (!IsValidUtf8(*text.pValue)) {
            return CStatus::Failure(std::string("pack ") + text.szName +
                                    ": the text is not valid UTF-8");
        }
    }
    return COk{};
}

bool CPackArguments::Given() const {
    return m_pPack->parsed();
}

// pack FOLDER... FILE, or pack --append FILE FOLDER...
CResult<CPackOptions> CPackArguments::Build() const {
    CPackOptions options;
    // Without --append the last positional is the file: "pack a b out.mbtiles" gives folders a and
    // b and target out.mbtiles. With --append every positional is a folder.
    std::vector<std::string> folders = m_line.arguments;
    if (m_line.strAppend.empty()) {
        // Fewer than two values cannot hold both a folder and the file.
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
    // The texts are checked only after the folders and target are settled, so an argument-count
    // error is reported first.
    const CStatus texts = CheckTexts();
    if (!texts) {
        return CResult<CPackOptions>::Failure(texts.Reason());
    }
    options.strName = m_line.strName;
    options.strDescription = m_line.strDescription;
    options.strAttribution = m_line.strAttribution;
    // The extension chooses the format unless --format names one; a name ParsePackFormat does not
    // know fails the whole build.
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
