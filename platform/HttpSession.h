// HTTP GETs over the system's internet library: a session per fetcher, a request per URL that
// opens once the final response's headers are in and then streams its body. Failures of a
// request reach the caller as CHttpException. A session and its requests belong to the thread
// that made them; connections are kept per thread and reused from one request to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/HttpException.h"
#include "platform/HttpOptions.h"
#include "platform/Lock.h"

class CHttpTransfer;

// One GET whose final response's status line and headers have arrived. Owns its transfer; the
// destructor abandons a body that has not been read to its end (its connection is closed).
class CHttpRequest : public INoCopy {
public:
    ~CHttpRequest() override;

    // The final response's status code as sent, such as "200".
    const std::wstring& StatusCode() const { return m_strStatus; }

    // The final response's Content-Type value; false (and empty text) when it has none.
    bool QueryContentType(std::wstring& contentType) const;

    // How long the final response asks the client to wait before asking again (its
    // Retry-After header) in milliseconds; -1 when it has no readable one.
    int64_t RetryAfterMs() const;

    // Copies up to maxBytes of the body into buffer; 0 once the whole body has been read. Waits
    // for data as long as bytes keep arriving; throws CHttpException when the transfer fails,
    // after the bytes that did arrive have been handed out.
    size_t Read(void* buffer, size_t maxBytes);

private:
    friend class CHttpSession;
    explicit CHttpRequest(std::unique_ptr<CHttpTransfer> pTransfer);

    std::unique_ptr<CHttpTransfer> m_pTransfer;
    std::wstring m_strStatus;
};

// Where requests come from, as its CHttpOptions say: sends their user agent, bypasses caches in
// both directions, follows up to 10 redirects to http and https only, and uses the proxy named
// by the environment (http_proxy, https_proxy, no_proxy ...). https servers must show a
// certificate that the system's certificate authorities (or those of the options' CA file)
// vouch for, issued for the URL's host name; a request to one that does not fails with a
// message that begins with kCertificateNotVerified.
class CHttpSession : public INoCopy {
public:
    // Throws CHttpException when the library or this thread's connection cache cannot be set up.
    // Keeps its own copy of the options.
    explicit CHttpSession(const CHttpOptions& options = CHttpOptions());
    ~CHttpSession() override;

    // Sends a GET and waits for the final response's status line and headers (not the body).
    // Null when the URL's scheme is one this layer does not fetch (anything but http and https).
    // Throws CHttpException when the request fails; no status code counts as a failure here.
    std::unique_ptr<CHttpRequest> OpenRequest(const std::wstring& url);

    // The User-Agent this session sends.
    const std::string& UserAgent() const { return m_strUserAgent; }

private:
    CHttpOptions m_options;
    std::string m_strUserAgent;
};

// The transfer in flight on the thread with this id (GetCurrentThreadId) fails at once, and so
// does every later one on that thread until it calls ResetHttpAbort(). Safe from any thread.
void AbortHttpTransfers(uint32_t threadId);

// Clears the calling thread's abort mark; a worker calls it when it starts.
void ResetHttpAbort();
