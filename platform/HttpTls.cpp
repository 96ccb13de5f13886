/*
 * Hooks an extra PEM file of authorities into each new TLS context through libcurl's SSL context
 * callback, and words failed transfers, putting kCertificateNotVerified before verification
 * failures.
 */
#include "platform/HttpTls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/HttpException.h"
#include "platform/Utf8.h"

namespace {

// Called by libcurl for each new TLS connection after it loaded the system's authorities.
CURLcode OnSslContext(CURL*, void* pSslContext, void* pPath) {
    auto* pContext = static_cast<SSL_CTX*>(pSslContext);
    // This is the address of the string given to AddCertificateAuthorities, which must still be
    // alive here.
    const auto* path = static_cast<const std::string*>(pPath);
    X509_STORE* pStore = SSL_CTX_get_cert_store(pContext);
    if (pStore == nullptr || X509_STORE_load_file(pStore, path->c_str()) != 1) {
        // Clears OpenSSL's queued reasons, which a later TLS call on this thread would take for
        // its own. The returned code fails the transfer.
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

}  // namespace

CURLcode AddCertificateAuthorities(CURL* pEasy, const std::string& path) {
    CURLcode rc = curl_easy_setopt(pEasy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    if (rc == CURLE_OK) {
        rc = curl_easy_setopt(pEasy, CURLOPT_SSL_CTX_DATA, &path);
    }
    return rc;
}

std::string TransferFailureText(CURLcode result, const char* szErrorBuffer) {
    // libcurl's error buffer wins when it holds text; otherwise the generic text for the code is
    // used.
    const std::string text = szErrorBuffer != nullptr && szErrorBuffer[0] != '\0'
                                 ? szErrorBuffer
                                 : curl_easy_strerror(result);
    if (result == CURLE_PEER_FAILED_VERIFICATION) {
        return WideToUtf8(kCertificateNotVerified) + text;
    }
    return text;
}
