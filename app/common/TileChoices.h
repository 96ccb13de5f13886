// The tile servers and label languages a download chooses between: the window's lists, the
// settings file's tile-host keys and the command's options all name them from here. How many
// there are is the tile URL table's size.
#pragma once

#include <cstdint>
#include <string>

#include "engine/hosts/TileLocation.h"

// A list without a selection, and a name that is none of the choices.
inline constexpr int32_t NO_SELECTION = -1;

// The names of one label language, in the order of the tile URL table's rows.
struct CLanguageNames {
    const char* szListItem;  // UTF-8: the window's list entry
    const char* szHostKey;   // the first part of its tile-host keys, "<key>_Server1"
    const char* szCode;      // the command's --language
};

inline constexpr CLanguageNames kLanguageNames[kTileUrlLanguages] = {
    {"中文", "Chinese", "zh"},
    {"English", "English", "en"},
};

// "Server1" ... "Server4" for the indexes 0 to 3.
std::string ServerName(int32_t nServer);

// The language whose code this is; NO_SELECTION for none.
int32_t LanguageOfCode(const std::string& code);
