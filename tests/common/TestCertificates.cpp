#include "tests/common/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace test_tls {

namespace {

constexpr long kSecondsPerHour = 3600;

void Check(bool bOk, const char* what) {
    if (!bOk) {
        throw std::runtime_error(std::string("OpenSSL failed to ") + what);
    }
}

EVP_PKEY* NewKey() {
    EVP_PKEY* pKey = EVP_EC_gen("P-256");
    Check(pKey != nullptr, "make a key");
    return pKey;
}

// The context gives both issuer and subject, so values such as "hash" and "keyid:always" can be
// derived from their keys. X509_add_ext stores its own copy, which is why the local extension is
// freed afterwards.
void AddExtension(X509* pCert, X509* pIssuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, pIssuer, pCert, nullptr, nullptr, 0);
    X509_EXTENSION* pExtension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(pExtension != nullptr, "make an extension");
    X509_add_ext(pCert, pExtension, -1);
    X509_EXTENSION_free(pExtension);
}

// A certificate for the subject's key, signed by the issuer (itself when pIssuer is null).
X509* NewCertificate(const std::string& commonName, EVP_PKEY* pSubjectKey, X509* pIssuer,
                     long validFromHours, long validToHours) {
    X509* pCert = X509_new();
    Check(pCert != nullptr, "make a certificate");
    // Version value 2 encodes X.509 v3, the version that carries extensions.
    X509_set_version(pCert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit of the 16 random bytes keeps the serial positive when encoded as an
    // ASN.1 INTEGER.
    serial[0] &= 0x7F;
    BIGNUM* pSerial = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(pSerial, X509_get_serialNumber(pCert));
    BN_free(pSerial);
    // Hour offsets become seconds from the current time; for example -1 and 24 give a certificate
    // valid from one hour ago to one day ahead.
    X509_gmtime_adj(X509_getm_notBefore(pCert), validFromHours * kSecondsPerHour);
    X509_gmtime_adj(X509_getm_notAfter(pCert), validToHours * kSecondsPerHour);
    X509_set_pubkey(pCert, pSubjectKey);
    X509_NAME* pName = X509_get_subject_name(pCert);
    X509_NAME_add_entry_by_txt(pName, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Orvelle tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // The issuer name is the issuer's subject, or the certificate's own subject when it is
    // self-signed.
    X509_set_issuer_name(pCert, pIssuer ? X509_get_subject_name(pIssuer) : pName);
    return pCert;
}

void Sign(X509* pCert, EVP_PKEY* pKey) {
    Check(X509_sign(pCert, pKey, EVP_sha256()) > 0, "sign a certificate");
}

FILE* OpenForWriting(const std::filesystem::path& file) {
    FILE* pFile = std::fopen(file.c_str(), "wb");
    Check(pFile != nullptr, "open a PEM file");
    return pFile;
}

void WriteCertificateFile(X509* pCert, const std::filesystem::path& file) {
    FILE* pFile = OpenForWriting(file);
    // The file is closed before Check may throw, so a failed write does not leave it open.
    const bool bOk = PEM_write_X509(pFile, pCert) == 1;
    std::fclose(pFile);
    Check(bOk, "write a certificate");
}

void WriteKeyFile(EVP_PKEY* pKey, const std::filesystem::path& file) {
    FILE* pFile = OpenForWriting(file);
    const bool bOk = PEM_write_PrivateKey(pFile, pKey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(pFile);
    Check(bOk, "write a key");
}

}  // namespace

struct CTestAuthority::CKeyAndCertificate {
    EVP_PKEY* pKey = nullptr;
    X509* pCert = nullptr;
};

CTestAuthority::CTestAuthority(const std::string& commonName) : m_pSelf(new CKeyAndCertificate) {
    m_pSelf->pKey = NewKey();
    m_pSelf->pCert = NewCertificate(commonName, m_pSelf->pKey, nullptr, -1, 24);
    // CA:TRUE and keyCertSign let this certificate sign others. The subject key identifier is what
    // "keyid:always" copies into issued certificates, so it must exist before any are issued.
    // Signing comes last because the signature covers the extensions.
    AddExtension(m_pSelf->pCert, m_pSelf->pCert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(m_pSelf->pCert, m_pSelf->pCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(m_pSelf->pCert, m_pSelf->pCert, NID_subject_key_identifier, "hash");
    Sign(m_pSelf->pCert, m_pSelf->pKey);
}

CTestAuthority::~CTestAuthority() {
    X509_free(m_pSelf->pCert);
    EVP_PKEY_free(m_pSelf->pKey);
    delete m_pSelf;
}

void CTestAuthority::WriteCertificate(const std::filesystem::path& file) const {
    WriteCertificateFile(m_pSelf->pCert, file);
}

void CTestAuthority::IssueServerCertificate(const std::string& altNames,
                                            const std::filesystem::path& certFile,
                                            const std::filesystem::path& keyFile,
                                            long validFromHours, long validToHours) const {
    EVP_PKEY* pKey = NewKey();
    X509* pCert = NewCertificate("tile server", pKey, m_pSelf->pCert, validFromHours, validToHours);
    AddExtension(pCert, m_pSelf->pCert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(pCert, m_pSelf->pCert, NID_ext_key_usage, "serverAuth");
    AddExtension(pCert, m_pSelf->pCert, NID_subject_alt_name, altNames.c_str());
    AddExtension(pCert, m_pSelf->pCert, NID_authority_key_identifier, "keyid:always");
    // The server certificate is signed with the authority's key, not its own; only the server's
    // key goes to keyFile.
    Sign(pCert, m_pSelf->pKey);
    WriteCertificateFile(pCert, certFile);
    WriteKeyFile(pKey, keyFile);
    X509_free(pCert);
    EVP_PKEY_free(pKey);
}

// The authority lives only within this call: once the three files are written its key is freed, so
// no other certificate can come from it.
CServerFiles MakeLoopbackServerFiles(const std::filesystem::path& folder) {
    CServerFiles files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    CTestAuthority authority("Orvelle test authority");
    authority.WriteCertificate(files.caFile);
    authority.IssueServerCertificate("IP:127.0.0.1,DNS:localhost", files.certFile, files.keyFile);
    return files;
}

}  // namespace test_tls
