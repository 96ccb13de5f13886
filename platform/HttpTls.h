// Internal to the HTTP session: the extra certificate authorities of CHttpOptions::strCaFile,
// added to the system's through OpenSSL, which the system's libcurl uses for https.
#pragma once

#include <curl/curl.h>

#include <string>

// Makes the handle trust the authorities of the PEM file in addition to the system's; the text
// must outlive the handle's connections. CURLE_OK when the handle took the setting.
CURLcode AddCertificateAuthorities(CURL* pEasy, const std::string& path);

// libcurl's text for a failed transfer, with verification failures said plainly first.
std::string TransferFailureText(CURLcode result, const char* szErrorBuffer);
