// The language the user's session asks messages in, as the environment's locale variables name
// it. Read from the environment at each call: callers ask once, before threads start.
#pragma once

#include <string>

// The two-letter code, lower case ("zh", "en", "de"); "en" for the "C" and "POSIX" locales and
// when nothing is set. LANGUAGE's first entry wins, as with gettext, unless the locale is "C".
std::string UserLanguageCode();
