/*
 * Takes the first non-empty of LC_ALL, LC_MESSAGES and LANG, reduces it to a language code, lets
 * LANGUAGE's first entry replace that code, and falls back to "en".
 */
#include "platform/UserLanguage.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace {

std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

// "zh_CN.UTF-8" → "zh"; "" for "C", "POSIX" and anything without a language part.
std::string CodeOf(std::string_view locale) {
    // "C.UTF-8" counts as the C locale as well.
    if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) {
        return {};
    }
    std::string code;
    for (const char c : locale) {
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            break;
        }
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Only runs of two or three letters are codes: "de_DE" gives "de", while "english" gives "".
    return code.size() == 2 || code.size() == 3 ? code : std::string();
}

}  // namespace

std::string UserLanguageCode() {
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!(locale = Variable(name)).empty()) {
            break;
        }
    }
    std::string code = CodeOf(locale);
    // LANGUAGE is consulted only when the locale already gave a code, so it is ignored under C or
    // when nothing is set.
    if (!code.empty()) {
        const std::string_view languages = Variable("LANGUAGE");
        // Only the entry before the first ':' is used: "fr:de" gives "fr".
        const std::string preferred = CodeOf(languages.substr(0, languages.find(':')));
        if (!preferred.empty()) {
            code = preferred;
        }
    }
    return code.empty() ? "en" : code;
}
