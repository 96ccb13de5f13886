/*
 * Loads placeholder images into a CPlaceholderImages from two sources, the settings file and
 * command-line lists. Each reading stops at the first AddFile or AddHeader that fails and returns
 * its reason, prefixed with the key or option that gave it.
 */
#include "app/common/PlaceholderSettings.h"

#include <string_view>

#include "platform/Utf8.h"

namespace {

constexpr size_t kPlaceholderValueBuffer = 4096;

std::string ReadPlaceholderValue(const CProfileFile& file, const wchar_t* szKey) {
    return WideToUtf8(file.GetString(g_szPlaceholderSection, szKey, L"", kPlaceholderValueBuffer));
}

}  // namespace

CStatus ReadPlaceholderSettings(const CProfileFile& file, CPlaceholderImages& placeholders) {
    const std::string files = ReadPlaceholderValue(file, L"Files");
    size_t nStart = 0;
    // Files is split at each '|'. Empty pieces are skipped, so "a.png||b.png|" adds only a.png and
    // b.png.
    while (nStart < files.size()) {
        size_t nEnd = files.find('|', nStart);
        if (nEnd == std::string::npos) {
            nEnd = files.size();
        }
        const std::string name = files.substr(nStart, nEnd - nStart);
        if (!name.empty()) {
            if (const CStatus added = placeholders.AddFile(PathOfUtf8(name)); !added) {
                return CStatus::Failure("[Placeholders] Files: " + added.Reason());
            }
        }
        nStart = nEnd + 1;
    }
    // Header is a single value. An empty one adds nothing.
    const std::string header = ReadPlaceholderValue(file, L"Header");
    if (!header.empty()) {
        if (const CStatus added = placeholders.AddHeader(header); !added) {
            return CStatus::Failure("[Placeholders] Header \"" + header + "\": " + added.Reason());
        }
    }
    return COk{};
}

CStatus AddPlaceholders(const std::vector<std::filesystem::path>& files,
                        const std::vector<std::string>& headers, CPlaceholderImages& placeholders) {
    // All the files are added before any header, each in the order given.
    for (const std::filesystem::path& file : files) {
        if (const CStatus added = placeholders.AddFile(file); !added) {
            return CStatus::Failure("--placeholder: " + added.Reason());
        }
    }
    for (const std::string& header : headers) {
        if (const CStatus added = placeholders.AddHeader(header); !added) {
            return CStatus::Failure("--placeholder-header \"" + header + "\": " + added.Reason());
        }
    }
    return COk{};
}
