#include "export/PackLeftovers.h"

#include <charconv>
#include <string>
#include <system_error>

#include "platform/ThreadId.h"

namespace fs = std::filesystem;

namespace {

// The pid of a name <prefix><pid><suffix>, or of a file a side file of that name has beside it
// in turn (<prefix><pid><suffix>.<pid>.partial, the staging file's own partial file, or its
// journal, <prefix><pid><suffix>-journal); 0 for any other name.
long PidOf(const std::string& name, const std::string& prefix, std::string_view suffix) {
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0) {
        return 0;
    }
    const char* const pDigits = name.data() + prefix.size();
    const char* const pNameEnd = name.data() + name.size();
    long nPid = 0;
    const auto [pEnd, error] = std::from_chars(pDigits, pNameEnd, nPid);
    if (error != std::errc() || pEnd == pDigits) {
        return 0;
    }
    const std::string_view rest(pEnd, static_cast<size_t>(pNameEnd - pEnd));
    if (!rest.starts_with(suffix)) {
        return 0;
    }
    const bool bSideOfSide =
        rest.size() > suffix.size() && (rest[suffix.size()] == '.' || rest[suffix.size()] == '-');
    return rest.size() == suffix.size() || bSideOfSide ? nPid : 0;
}

}  // namespace

void RemovePackLeftovers(const fs::path& target, std::initializer_list<std::string_view> suffixes) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string prefix = target.filename().string() + ".";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const std::string_view suffix : suffixes) {
            const long nPid = PidOf(name, prefix, suffix);
            if (nPid > 0 && !IsThreadAlive(nPid)) {
                std::error_code ignored;
                fs::remove(it->path(), ignored);
                break;
            }
        }
    }
}
