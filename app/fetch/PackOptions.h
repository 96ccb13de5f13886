// The pack subcommand's command line: the save folders to pack, the file to write or add to, its
// format, and the name, description and attribution written into it. CPackArguments declares the
// subcommand on the command's parser and, once that has parsed, makes its options.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "export/PackFormat.h"
#include "platform/Result.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

struct CPackOptions {
    std::vector<std::filesystem::path> folders;  // the save folders packed into target
    std::filesystem::path target;                // the file written (or added to)
    bool bAppend = false;                        // target exists and gains the folders' tiles
    EPackFormat eFormat = EPackFormat::Mbtiles;  // --format, else the file's extension
    bool bDedup = false;
    // What the file says about its tiles; empty when not given (see CPackJob).
    std::string strName;
    std::string strDescription;
    std::string strAttribution;
};

// The values of the subcommand as the parser leaves them, UTF-8 as given.
struct CPackLine {
    std::vector<std::string> arguments;  // FOLDERS... FILE, or FOLDERS... with --append
    std::string strAppend;
    std::string strFormat;
    bool bDedup = false;
    std::string strName;
    std::string strDescription;
    std::string strAttribution;
};

// One object per parse: the parser writes into it, so it must outlive the parse.
class CPackArguments {
public:
    void Define(CLI::App& app);

    const CPackLine& Line() const { return m_line; }

    // The subcommand was named on the line.
    bool Given() const;

    CResult<CPackOptions> Build() const;

private:
    // The options of the file's texts, which must not be given empty.
    struct CTextOption {
        const char* szName;
        const std::string* pValue;
        const CLI::Option* pOption;
    };
    // Refuses a text given empty or not in UTF-8.
    CStatus CheckTexts() const;

    const CLI::App* m_pPack = nullptr;
    std::vector<CTextOption> m_texts;
    CPackLine m_line;
};
