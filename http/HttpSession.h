// HTTP GETs over libcurl: a session per user of the network, a request per URL that opens once
// the final response's headers are in and then streams its body. URLs and headers are UTF-8.
// Failures of a request reach the caller as CHttpException. A session is used by one thread at a
// time; its requests go through a CHttpClient, which keeps the connections and may be shared by
// the sessions of many threads (a run's workers), so that they share the connections too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "http/HttpAbort.h"
#include "http/HttpException.h"
#include "http/HttpHeaderLines.h"
#include "http/HttpOptions.h"
#include "platform/Lock.h"

class CHttpClient;
class CHttpTransfer;

// What the final response said about itself, as a plain value.
struct CHttpResponse {
    int nStatus = 0;  // such as 200; 0 when the status line had no number
    bool bHasContentType = false;
    std::string strContentType;
    std::string strETag;          // empty when the response has none
    std::string strLastModified;  // empty when the response has none
    // How long the response asks the client to wait before asking again (its Retry-After
    // header) in milliseconds; -1 when it has no readable one.
    int64_t nRetryAfterMs = -1;
};

// One GET whose final response's status line and headers have arrived. Owns its side of the
// transfer; the destructor abandons a body that has not been read to its end (its connection is
// closed, or over HTTP/2 its stream).
class CHttpRequest : public INoCopy {
public:
    ~CHttpRequest() override;

    const CHttpResponse& Response() const { return m_response; }

    // Copies up to maxBytes of the body into buffer; 0 once the whole body has been read. Waits
    // for data as long as bytes keep arriving; throws CHttpException when the transfer fails,
    // after the bytes that did arrive have been handed out.
    size_t Read(void* buffer, size_t maxBytes);

private:
    friend class CHttpSession;
    CHttpRequest(std::shared_ptr<CHttpClient> pClient, std::shared_ptr<CHttpTransfer> pTransfer);
    void TakeResponse();

    std::shared_ptr<CHttpClient> m_pClient;  // outlives the transfer's requesting side
    std::shared_ptr<CHttpTransfer> m_pTransfer;
    CHttpResponse m_response;
};

// Where requests come from, as its CHttpOptions say: sends their user agent, bypasses caches in
// both directions, follows up to 10 redirects to http and https only, and uses the options'
// proxy, else the one named by the environment (http_proxy, https_proxy, no_proxy ...). https
// servers must show a certificate that the system's certificate authorities (or those of the
// options' CA file) vouch for, issued for the URL's host name; a request to one that does not fails
// with a message that begins with kCertificateNotVerified.
class CHttpSession : public INoCopy {
public:
    // Throws CHttpException when the library or the connection cache cannot be set up.
    // Keeps its own copy of the options; its requests fail at once while pAbort is raised. Its
    // requests go through pClient when it trusts the options' CA file, otherwise through the
    // calling thread's client for that trust (made at its first request, kept until the thread
    // ends).
    explicit CHttpSession(const CHttpOptions& options = CHttpOptions(),
                          std::shared_ptr<const CHttpAbort> pAbort = nullptr,
                          std::shared_ptr<CHttpClient> pClient = nullptr);
    ~CHttpSession() override;

    // Sends a GET and waits for the final response's status line and headers (not the body).
    // Null when the URL's scheme is one this layer does not fetch (anything but http and https).
    // Throws CHttpException when the request fails; no status code counts as a failure here.
    // extraHeaders go after the session's own headers and replace those of the same name.
    std::unique_ptr<CHttpRequest> OpenRequest(const std::string& url,
                                              const CHttpHeaderLines& extraHeaders = {});

    // The User-Agent this session sends.
    const std::string& UserAgent() const { return m_strUserAgent; }

private:
    CHttpOptions m_options;
    std::string m_strUserAgent;
    std::shared_ptr<const CHttpAbort> m_pAbort;
    std::shared_ptr<CHttpClient> m_pClient;
};
