// Certificates made for one test through OpenSSL: a certificate authority of its own and server
// certificates it issues, written as PEM files for the tile server and for the client's trust.
#pragma once

#include <filesystem>
#include <string>

namespace test_tls {

// A certificate authority: an EC key and its self-signed certificate, held in memory.
class CTestAuthority {
public:
    explicit CTestAuthority(const std::string& commonName);
    ~CTestAuthority();
    CTestAuthority(const CTestAuthority&) = delete;
    CTestAuthority& operator=(const CTestAuthority&) = delete;

    // The authority's certificate, the file a client adds to its trusted ones.
    void WriteCertificate(const std::filesystem::path& file) const;

    // A server certificate for altNames (OpenSSL's form: "IP:127.0.0.1,DNS:localhost"), valid
    // from validFromHours to validToHours around now (negative hours lie in the past), and its
    // private key.
    void IssueServerCertificate(const std::string& altNames, const std::filesystem::path& certFile,
                                const std::filesystem::path& keyFile, long validFromHours = -1,
                                long validToHours = 24) const;

private:
    struct CKeyAndCertificate;
    CKeyAndCertificate* m_pSelf;
};

// The files of a server on loopback (127.0.0.1 and localhost) whose certificate was issued by
// the authority in caFile.
struct CServerFiles {
    std::filesystem::path caFile;
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
};

// Makes an authority and a server certificate for 127.0.0.1 and localhost under folder.
CServerFiles MakeLoopbackServerFiles(const std::filesystem::path& folder);

}  // namespace test_tls
