// The session's language from the locale variables, in the order and with the exceptions that
// gettext gives them.
#include "platform/UserLanguage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

namespace {

// The four variables the guard clears and restores. Any other variable the process has is left as
// it is during every case.
const char* const kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Sets exactly the given variables for one case and puts the process's own back afterwards.
class CLocaleVariables {
public:
    // Saves each listed variable that is set, then unsets all four, so a case sees only the
    // variables in its map. An empty map leaves none of them set.
    explicit CLocaleVariables(const std::map<std::string, std::string>& values) {
        for (const char* name : kVariables) {
            if (const char* value = ::getenv(name)) {
                m_saved[name] = value;
            }
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // Unsets all four again before restoring, so a variable the case set but the process never had
    // is removed, not kept.
    ~CLocaleVariables() {
        for (const char* name : kVariables) {
            ::unsetenv(name);
        }
        for (const auto& [name, value] : m_saved) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

private:
    std::map<std::string, std::string> m_saved;
};

TEST(UserLanguage, TheLocaleVariablesNameTheLanguage) {
    // The expected code is the lower-case language part of the winning value, or "en" when that
    // value is C, POSIX, empty or not a language at all.
    const struct {
        const char* name;
        std::map<std::string, std::string> variables;
        const char* code;
    } cases[] = {
        {"nothing set", {}, "en"},
        {"LANG", {{"LANG", "zh_CN.UTF-8"}}, "zh"},
        {"LC_ALL over LANG", {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, "de"},
        {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "zh_TW"}, {"LANG", "en_US.UTF-8"}}, "zh"},
        {"LANGUAGE first entry", {{"LANGUAGE", "zh_CN:en"}, {"LANG", "en_GB.UTF-8"}}, "zh"},
        {"LANGUAGE ignored under C", {{"LANGUAGE", "zh_CN"}, {"LANG", "C"}}, "en"},
        {"C.UTF-8", {{"LC_ALL", "C.UTF-8"}}, "en"},
        {"POSIX", {{"LANG", "POSIX"}}, "en"},
        {"upper case", {{"LANG", "ZH_cn"}}, "zh"},
        {"nonsense", {{"LANG", "1234"}}, "en"},
    };
    for (const auto& c : cases) {
        // The guard lives for one iteration only, so every case starts from its own variables and
        // the process's own are back before the next one.
        CLocaleVariables set(c.variables);
        EXPECT_EQ(UserLanguageCode(), c.code) << c.name;
    }
}

}  // namespace
