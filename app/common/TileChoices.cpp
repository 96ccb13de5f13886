/*
 * Turns choice indexes into names: server index 0 is "Server1", and a language code is looked up
 * in kLanguageNames.
 */
#include "app/common/TileChoices.h"

std::string ServerName(int32_t nServer) {
    return "Server" + std::to_string(nServer + 1);
}

int32_t LanguageOfCode(const std::string& code) {
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        if (code == kLanguageNames[nLanguage].szCode) {
            return nLanguage;
        }
    }
    return NO_SELECTION;
}
