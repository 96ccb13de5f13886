/*
 * Defines the verify subcommand's options on a CLI11 parser, checks the names they were given and
 * turns them into a CVerifyOptions. Define must run before the parse, and CheckNames and Build
 * after it, because all three work on the members the parser writes into. Every option the
 * subcommand defines for itself, its help flag included, is recorded in m_own. Any other option
 * the user gave belongs to the request that m_request adds, and only the presence of such an
 * option makes Build plan a request.
 */
#include "app/fetch/VerifyOptions.h"
#include "app/fetch/Utf8Names.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "platform/Utf8.h"

void CVerifyArguments::Define(CLI::App& app) {
    CLI::App* pVerify = app.add_subcommand(
        "verify",
        "Check a save folder or an MBTiles, GeoPackage or PMTiles file against a request: which "
        "of its tiles are there and whole images, which are missing, which are there but not "
        "asked for; download nothing");
    m_own.push_back(
        pVerify
            ->add_option("SOURCE", m_strSource, "The save folder (holding tiles/) or the pack file")
            ->required());
    m_own.push_back(
        pVerify->add_flag("--json", m_bJson, "Print the counts as JSON on standard output"));
    m_own.push_back(pVerify->add_option(
        "--missing", m_strMissing,
        "Write the planned tiles that are missing or not sound into this tile list, which "
        "--tiles-from takes"));
    m_own.push_back(pVerify->add_option(
        "--gaps", m_strGaps,
        "Write the missing tiles as GeoJSON rectangles (merged per level) into this file"));
    m_own.push_back(pVerify
                        ->add_option("--placeholder", m_placeholders,
                                     "An image the server sends in place of a tile (repeatable): "
                                     "saved tiles with these bytes are counted as placeholders")
                        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
    m_own.push_back(pVerify->add_flag(
        "--blank", m_bBlank,
        "Also count the tiles of one colour (each tile decoded: slower); they need no fetching"));
    m_own.push_back(pVerify->add_flag(
        "--quick", m_bQuick,
        "A save folder's tiles count as sound when their file is there, unread: as fast as "
        "listing the folder, finding missing tiles only"));
    // The help flag is listed as an own option so that asking for help does not count as giving a
    // request.
    m_own.push_back(pVerify->get_help_ptr());
    // The request's options go onto the same subcommand but stay out of m_own, which is how Build
    // tells them apart from verify's own.
    m_request.DefineRequest(*pVerify);
    m_pVerify = pVerify;
}

bool CVerifyArguments::Given() const {
    return m_pVerify->parsed();
}

CStatus CVerifyArguments::CheckNames() const {
    // An empty value for a request option is refused first, with "verify: " put in front of the
    // request's reason.
    if (CStatus empty = m_request.CheckNoEmptyValue(); !empty) {
        return CStatus::Failure("verify: " + empty.Reason());
    }
    CGivenNames names = {{"verify's SOURCE", &m_strSource},
                         {"verify --missing", &m_strMissing},
                         {"verify --gaps", &m_strGaps},
                         {"verify --settings", &m_request.Line().strSettings},
                         {"verify --area", &m_request.Line().strArea}};
    // Each placeholder and tile list name is checked too; names holds pointers to the members' own
    // strings, which live as long as this object.
    for (const std::string& strFile : m_placeholders) {
        names.emplace_back("verify --placeholder", &strFile);
    }
    for (const std::string& strList : m_request.Line().tilesFrom) {
        names.emplace_back("verify --tiles-from", &strList);
    }
    return CheckUtf8Names(names);
}

CResult<CVerifyOptions> CVerifyArguments::Build() const {
    CVerifyOptions options;
    options.source = PathOfUtf8(m_strSource);
    options.bJson = m_bJson;
    options.bCountBlank = m_bBlank;
    options.bQuick = m_bQuick;
    options.missing = PathOfUtf8(m_strMissing);
    options.gaps = PathOfUtf8(m_strGaps);
    for (const std::string& strFile : m_placeholders) {
        options.placeholders.push_back(PathOfUtf8(strFile));
    }
    // Any option given at least once that is not in m_own is a request option, so giving for
    // instance --area marks the check as planned; with none, the source is checked on its own.
    for (const CLI::Option* pOption : m_pVerify->get_options()) {
        if (pOption->count() > 0 && std::find(m_own.begin(), m_own.end(), pOption) == m_own.end()) {
            options.bPlanned = true;
        }
    }
    // Without a request, BuildRequest is never called, so its checks cannot fail a plain check and
    // request stays default-constructed.
    if (!options.bPlanned) {
        return options;
    }
    CResult<CDownloadOptions> request = m_request.BuildRequest();
    if (!request) {
        return CResult<CVerifyOptions>::Failure("verify: " + request.Reason());
    }
    options.request = std::move(request.Value());
    return options;
}
