// The line model behind the profile functions: an INI text as a list of lines, each kept with
// its own terminator so that lines nobody changes are written back byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text without the blanks (space, tab, CR, VT, FF) at its ends.
std::string TrimBlanks(std::string_view text);

// The lines of the text, each with its "\n" or "\r\n" (the last may have none). Empty text gives
// no lines; joining the lines gives the text back.
std::vector<std::string> SplitProfileLines(std::string_view bytes);

// Where a key sits; -1 for what is missing. nLastContentLine is the last non-blank line of the
// section (its header when it has nothing else), after which a new key goes.
struct CProfileKeyPlace {
    int nSectionLine = -1;
    int nKeyLine = -1;
    int nLastContentLine = -1;
};

// Finds the first section named so and the first key line named so within it; names compare
// without regard to ASCII case and the given names are expected trimmed.
CProfileKeyPlace LocateProfileKey(const std::vector<std::string>& lines, std::string_view section,
                                  std::string_view key);

// The key names of the first section named so, in file order (as written, trimmed).
std::vector<std::string> ProfileSectionKeys(const std::vector<std::string>& lines,
                                            std::string_view section);

// The value of a key line: the text after the first '=', trimmed, with one pair of matching
// enclosing quotes removed.
std::string ProfileLineValue(std::string_view line);

// Replaces the key's line, or adds it at the end of its section, or adds the section at the end
// of the text. The value is quoted when reading would otherwise alter it.
void SetProfileKey(std::vector<std::string>& lines, std::string_view section, std::string_view key,
                   std::string_view value);
