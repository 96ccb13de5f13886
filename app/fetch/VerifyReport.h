// The counts of a verify for people (a table per level and a closing line) and for scripts
// (one JSON object).
#pragma once

#include <string>

#include "export/TileVerify.h"

struct CVerifyReport {
    std::string strSource;  // UTF-8
    std::string strKind;    // "save folder", "MBTiles file", ...
    bool bPlanned = false;
    CVerifyResult result;
    int nExitCode = 0;
};

std::string VerifyText(const CVerifyReport& report);
std::string VerifyJson(const CVerifyReport& report);
