// Internal to the HTTP session: the certificate authorities https servers are verified against,
// the system's plus those of CHttpOptions::strCaFile, given to libcurl's OpenSSL connections.
#pragma once

#include <curl/curl.h>

#include <string>

// Makes the handle verify servers against the system's authorities plus those of the PEM file
// caFile (none when empty), which must outlive the handle's transfers. The authorities are
// looked up at each new TLS connection, not per request, and read at the first one (and again
// when the file changes) into a store that every connection of every thread shares: a store
// parsed per thread costs each worker about a megabyte. CURLE_OK when the handle took the
// setting; a file that cannot be read fails the handle's https connections. With bReadNow the
// store is read on the calling thread before it returns (once per version of the file), so
// that a file that is slow to read holds the thread that asked for an https URL, not the
// transfer thread that all requests share.
CURLcode TrustAuthorities(CURL* pEasy, const std::string& caFile, bool bReadNow);

// libcurl's text for a failed transfer, with verification failures said plainly first.
std::string TransferFailureText(CURLcode result, const char* szErrorBuffer);
