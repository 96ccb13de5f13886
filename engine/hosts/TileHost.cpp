#include "engine/hosts/TileHost.h"

#include <string_view>

#include "http/Url.h"

namespace {

// Characters that could change what a request line or a URL means are named first, so the
// reason points at what the user typed rather than at a later rule.
std::string ForbiddenCharacterReason(std::string_view text) {
    if (CStatus status = ControlOrSpaceReason(text); !status) {
        return status.Reason();
    }
    if (text.find('@') != std::string_view::npos) {
        return "a user name is not allowed";
    }
    if (text.find_first_of("?#") != std::string_view::npos) {
        return "a query or fragment is not allowed";
    }
    return {};
}

// Why the text is no host; empty when it is one. The scheme (absent: http) goes to strScheme.
std::string HostReason(std::string_view text, std::string& strScheme, std::string& strRest) {
    if (std::string reason = ForbiddenCharacterReason(text); !reason.empty()) {
        return reason;
    }
    strScheme = "http";
    const size_t nSchemeEnd = text.find("://");
    if (nSchemeEnd != std::string_view::npos) {
        strScheme = UrlScheme(text);
        if (!IsFetchableScheme(strScheme)) {
            return "only http:// and https:// are allowed";
        }
        text.remove_prefix(nSchemeEnd + 3);
    }
    // The root path alone is what a browser's address bar shows; it adds nothing.
    if (text.size() > 1 && text.back() == '/') {
        text.remove_suffix(1);
    }
    if (text.find_first_of("/\\") != std::string_view::npos) {
        return "a path is not allowed";
    }
    strRest = std::string(text);
    return AuthorityReason(text).Reason();
}

}  // namespace

CResult<CTileHost> CTileHost::Parse(std::string_view text) {
    std::string scheme;
    std::string authority;
    std::string reason = HostReason(text, scheme, authority);
    if (!reason.empty()) {
        return CResult<CTileHost>::Failure(std::move(reason));
    }
    return CTileHost(scheme + "://" + authority);
}
