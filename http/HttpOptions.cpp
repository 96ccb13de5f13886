#include "http/HttpOptions.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "http/Url.h"

namespace {

struct CBioCloser {
    void operator()(BIO* p) const { BIO_free(p); }
};

constexpr size_t kMaxUserAgentLength = 512;

}  // namespace

CStatus UserAgentRefusal(std::string_view agent) {
    // Counted in characters, as a user sees them, not in UTF-8 bytes.
    const auto nCharacters = std::count_if(agent.begin(), agent.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (static_cast<size_t>(nCharacters) > kMaxUserAgentLength) {
        return CStatus::Failure("it is longer than " + std::to_string(kMaxUserAgentLength) +
                                " characters");
    }
    for (char c : agent) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return CStatus::Failure("control characters are not allowed");
        }
        if (byte > 0x7E) {
            return CStatus::Failure("only ASCII characters are allowed");
        }
    }
    return COk{};
}

CStatus ProxyRefusal(std::string_view proxy) {
    if (CStatus status = ControlOrSpaceReason(proxy); !status) {
        return status;
    }
    if (!IsFetchableScheme(UrlScheme(proxy))) {
        return CStatus::Failure("it takes http://host:port or https://host:port");
    }
    std::string_view authority = proxy.substr(proxy.find("://") + 3);
    if (authority.ends_with('/')) {
        authority.remove_suffix(1);
    }
    if (authority.find_first_of("/?#") != std::string_view::npos) {
        return CStatus::Failure("a proxy address has no path");
    }
    // libcurl ends the credentials at the first '@': one in them must be written %40.
    const size_t nAt = authority.find('@');
    if (nAt == 0) {
        return CStatus::Failure("the user name is missing before '@'");
    }
    if (nAt != std::string_view::npos && authority.find('@', nAt + 1) != std::string_view::npos) {
        return CStatus::Failure("an '@' in the user name or password is written %40");
    }
    return AuthorityReason(nAt == std::string_view::npos ? authority : authority.substr(nAt + 1));
}

std::string_view ProxyCredentialsReason(std::string_view proxy) {
    const size_t nSchemeEnd = proxy.find("://");
    std::string_view authority =
        nSchemeEnd == std::string_view::npos ? proxy : proxy.substr(nSchemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    return authority.find('@') == std::string_view::npos ? kProxyWantsCredentials
                                                         : kProxyRefusedCredentials;
}

namespace {

std::string Variable(const char* szName) {
    const char* szValue = std::getenv(szName);
    return szValue == nullptr ? std::string() : std::string(szValue);
}

bool PassesEveryHostBy() {
    for (const char* szName : {"no_proxy", "NO_PROXY"}) {
        if (Variable(szName) == "*") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<CProxyVariable> EnvironmentProxies() {
    std::vector<CProxyVariable> variables;
    if (PassesEveryHostBy()) {
        return variables;
    }
    for (const char* szName :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        std::string value = Variable(szName);
        if (!value.empty()) {
            variables.push_back({szName, std::move(value)});
        }
    }
    return variables;
}

// libcurl reads http_proxy only in lower case for http (a CGI program's HTTP_PROXY is a header
// of the request it serves), and either case for the others.
std::string EnvironmentProxy(std::string_view scheme) {
    if (PassesEveryHostBy()) {
        return {};
    }
    const std::vector<const char*> names =
        scheme == "https"
            ? std::vector<const char*>{"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}
            : std::vector<const char*>{"http_proxy", "all_proxy", "ALL_PROXY"};
    for (const char* szName : names) {
        std::string value = Variable(szName);
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

CStatus EnvironmentProxyRefusal(std::string_view proxy) {
    if (proxy.find("://") == std::string_view::npos) {
        return ProxyRefusal("http://" + std::string(proxy));
    }
    return ProxyRefusal(proxy);
}

bool IsCertificateFile(const std::string& path) {
    std::unique_ptr<BIO, CBioCloser> pFile(BIO_new_file(path.c_str(), "r"));
    if (!pFile) {
        ERR_clear_error();
        return false;
    }
    X509* pCertificate = PEM_read_bio_X509(pFile.get(), nullptr, nullptr, nullptr);
    const bool bFound = pCertificate != nullptr;
    X509_free(pCertificate);
    // A failed read leaves its reasons queued on this thread, where a later TLS call of the same
    // thread would take them for its own.
    ERR_clear_error();
    return bFound;
}

std::string_view ProxyCredentialsReasonFor(const CHttpOptions& options, std::string_view url) {
    return ProxyCredentialsReason(options.strProxy.empty() ? EnvironmentProxy(UrlScheme(url))
                                                           : options.strProxy);
}
