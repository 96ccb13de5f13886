#include "http/HttpTls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>

#include "http/HttpException.h"
#include "platform/Utf8.h"

namespace {

// Where libcurl was built to find the system's authorities (file and folder; either may be
// empty).
struct CSystemAuthorities {
    std::string strFile;
    std::string strFolder;
};

CSystemAuthorities SystemAuthoritiesOf(CURL* pEasy) {
    CSystemAuthorities system;
    char* pszFile = nullptr;
    char* pszFolder = nullptr;
    if (curl_easy_getinfo(pEasy, CURLINFO_CAINFO, &pszFile) == CURLE_OK && pszFile != nullptr) {
        system.strFile = pszFile;
    }
    if (curl_easy_getinfo(pEasy, CURLINFO_CAPATH, &pszFolder) == CURLE_OK && pszFolder != nullptr) {
        system.strFolder = pszFolder;
    }
    return system;
}

// OpenSSL works out a certificate's extensions (its key identifiers among them) at its first
// use and keeps them in the certificate. Done here, before any connection shares the store, the
// threads only ever read them.
void CacheExtensions(X509_STORE* pStore) {
    STACK_OF(X509_OBJECT)* pObjects = X509_STORE_get0_objects(pStore);
    for (int i = 0; i < sk_X509_OBJECT_num(pObjects); ++i) {
        if (X509* pCert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(pObjects, i))) {
            X509_check_purpose(pCert, -1, 0);
        }
    }
}

// A missing system bundle leaves the store without it: verification then fails with a message
// that names the missing issuer. An unreadable extra file gives no store at all.
X509_STORE* NewStore(const CSystemAuthorities& system, const std::string& caFile) {
    X509_STORE* pStore = X509_STORE_new();
    if (pStore == nullptr) {
        return nullptr;
    }
    if (!system.strFile.empty()) {
        X509_STORE_load_file(pStore, system.strFile.c_str());
    }
    if (!system.strFolder.empty()) {
        X509_STORE_load_path(pStore, system.strFolder.c_str());
    }
    // libcurl's own choices for its stores: a trusted certificate ends the chain where it
    // appears, also one that is not self-signed.
    X509_STORE_set_flags(pStore, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    const bool extraRead = caFile.empty() || X509_STORE_load_file(pStore, caFile.c_str()) == 1;
    ERR_clear_error();
    if (!extraRead) {
        X509_STORE_free(pStore);
        return nullptr;
    }
    CacheExtensions(pStore);
    return pStore;
}

// The file's identity as far as its contents go: a file replaced or edited gets a new store.
std::string VersionOf(const std::string& caFile) {
    struct stat info {};
    if (caFile.empty() || stat(caFile.c_str(), &info) != 0) {
        return caFile;
    }
    return caFile + '\n' + std::to_string(info.st_size) + '\n' +
           std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec);
}

// The authorities of one version of a CA file (or of none), read at the first TLS connection
// that needs them: a run over plain http never parses the system's bundle. Never freed:
// connections of threads still running at the process's end may hold the store.
class CAuthorities {
public:
    CAuthorities(const CSystemAuthorities& system, std::string caFile)
        : m_system(system), m_strCaFile(std::move(caFile)) {}

    // Null when the CA file could not be read (that version of it is not tried again).
    X509_STORE* Store() {
        std::call_once(m_once, [this] { m_pStore = NewStore(m_system, m_strCaFile); });
        return m_pStore;
    }

private:
    const CSystemAuthorities m_system;
    const std::string m_strCaFile;
    std::once_flag m_once;
    X509_STORE* m_pStore = nullptr;
};

CAuthorities& SharedAuthorities(CURL* pEasy, const std::string& caFile) {
    static std::mutex s_mutex;
    static auto* s_pByVersion = new std::map<std::string, CAuthorities*>;
    const std::string version = VersionOf(caFile);
    std::lock_guard<std::mutex> guard(s_mutex);
    CAuthorities*& pAuthorities = (*s_pByVersion)[version];
    if (pAuthorities == nullptr) {
        static const CSystemAuthorities s_system = SystemAuthoritiesOf(pEasy);
        pAuthorities = new CAuthorities(s_system, caFile);
    }
    return *pAuthorities;
}

// Called by libcurl for each new TLS connection, after its own set-up of the context.
CURLcode OnSslContext(CURL* pEasy, void* pSslContext, void* pCaFile) {
    X509_STORE* pStore =
        SharedAuthorities(pEasy, *static_cast<const std::string*>(pCaFile)).Store();
    if (pStore == nullptr) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    // The context's own store stays libcurl's (it may keep it for later connections); the peer's
    // chain is verified against the shared one alone.
    if (SSL_CTX_set1_verify_cert_store(static_cast<SSL_CTX*>(pSslContext), pStore) != 1) {
        return CURLE_SSL_CERTPROBLEM;
    }
    return CURLE_OK;
}

}  // namespace

CURLcode TrustAuthorities(CURL* pEasy, const std::string& caFile, bool bReadNow) {
    if (bReadNow) {
        SharedAuthorities(pEasy, caFile).Store();
    }
    // libcurl would parse the system's bundle into a store of its own for every thread.
    CURLcode rc = curl_easy_setopt(pEasy, CURLOPT_CAINFO, nullptr);
    if (rc == CURLE_OK) {
        rc = curl_easy_setopt(pEasy, CURLOPT_CAPATH, nullptr);
    }
    if (rc == CURLE_OK) {
        rc = curl_easy_setopt(pEasy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    }
    if (rc == CURLE_OK) {
        rc = curl_easy_setopt(pEasy, CURLOPT_SSL_CTX_DATA, &caFile);
    }
    return rc;
}

std::string TransferFailureText(CURLcode result, const char* szErrorBuffer) {
    const std::string text = szErrorBuffer != nullptr && szErrorBuffer[0] != '\0'
                                 ? szErrorBuffer
                                 : curl_easy_strerror(result);
    if (result == CURLE_PEER_FAILED_VERIFICATION) {
        return kCertificateNotVerified + text;
    }
    return text;
}
