#include "app/fetch/PackOptions.h"

#include <CLI/CLI.hpp>

#include "platform/Utf8.h"

void CPackArguments::Define(CLI::App& app) {
    CLI::App* pPack = app.add_subcommand(
        "pack", "Pack the tiles of a save folder into one MBTiles file; download nothing");
    pPack
        ->add_option("FOLDERS... FILE", m_line.arguments,
                     "The save folders holding tiles/, then the MBTiles file to write (without "
                     "--append)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->required();
    pPack->add_option("--append", m_line.strAppend,
                      "Add the folders' tiles to this existing MBTiles file instead");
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
        options.strMbtiles = Utf8ToWide(folders.back());
        folders.pop_back();
    } else {
        options.bAppend = true;
        options.strMbtiles = Utf8ToWide(m_line.strAppend);
    }
    for (const std::string& strFolder : folders) {
        options.folders.push_back(Utf8ToWide(strFolder));
    }
    return options;
}
