#include "platform/HttpOptions.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

struct CBioCloser {
    void operator()(BIO* p) const { BIO_free(p); }
};

constexpr size_t kMaxUserAgentLength = 512;

}  // namespace

std::wstring UserAgentRefusal(const std::wstring& agent) {
    if (agent.size() > kMaxUserAgentLength) {
        return L"it is longer than " + std::to_wstring(kMaxUserAgentLength) + L" characters";
    }
    for (wchar_t c : agent) {
        if (c < 0x20 || c == 0x7F) {
            return L"control characters are not allowed";
        }
        if (c > 0x7E) {
            return L"only ASCII characters are allowed";
        }
    }
    return {};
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
