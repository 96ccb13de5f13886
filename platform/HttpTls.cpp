#include "platform/HttpTls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/HttpSession.h"
#include "platform/Utf8.h"

namespace {

struct CBioCloser {
    void operator()(BIO* p) const { BIO_free(p); }
};

// Called by libcurl for each new TLS connection after it loaded the system's authorities.
CURLcode OnSslContext(CURL*, void* pSslContext, void* pPath) {
    auto* pContext = static_cast<SSL_CTX*>(pSslContext);
    const auto* path = static_cast<const std::string*>(pPath);
    X509_STORE* pStore = SSL_CTX_get_cert_store(pContext);
    if (pStore == nullptr || X509_STORE_load_file(pStore, path->c_str()) != 1) {
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

}  // namespace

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

CURLcode AddCertificateAuthorities(CURL* pEasy, const std::string& path) {
    CURLcode rc = curl_easy_setopt(pEasy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    if (rc == CURLE_OK) {
        rc = curl_easy_setopt(pEasy, CURLOPT_SSL_CTX_DATA, &path);
    }
    return rc;
}

std::string TransferFailureText(CURLcode result, const char* szErrorBuffer) {
    const std::string text = szErrorBuffer != nullptr && szErrorBuffer[0] != '\0'
                                 ? szErrorBuffer
                                 : curl_easy_strerror(result);
    if (result == CURLE_PEER_FAILED_VERIFICATION) {
        return WideToUtf8(kCertificateNotVerified) + text;
    }
    return text;
}
