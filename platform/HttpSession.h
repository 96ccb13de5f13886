// HTTP GETs over the system's internet library: a session per fetcher, a request per URL that
// opens once the final response's headers are in and then streams its body. Failures of a
// request reach the caller as CHttpException. A session and its requests belong to the thread
// that made them; connections are kept per thread and reused from one request to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "platform/Lock.h"

// A failed request (name resolution, connection, redirect, time-out, broken body, abort). The
// message is the library's text for the failure, at most 1023 characters.
class CHttpException : public std::exception {
public:
    explicit CHttpException(const std::wstring& message);
    const std::wstring& Message() const { return m_strMessage; }
    const char* what() const noexcept override { return m_strWhat.c_str(); }

private:
    std::wstring m_strMessage;
    std::string m_strWhat;  // UTF-8 form of m_strMessage
};

class CHttpTransfer;

// One GET whose final response's status line and headers have arrived. Owns its transfer; the
// destructor abandons a body that has not been read to its end (its connection is closed).
class CHttpRequest : public INoCopy {
public:
    ~CHttpRequest() override;

    // The final response's status code as sent, such as "200".
    const std::wstring& StatusCode() const;

    // The final response's Content-Type value; false (and empty text) when it has none.
    bool QueryContentType(std::wstring& contentType) const;

    // How long the final response asks the client to wait before asking again (its
    // Retry-After header) in milliseconds; -1 when it has no readable one.
    int64_t RetryAfterMs() const;

    // Copies up to maxBytes of the body into buffer; 0 once the whole body has been read. Waits
    // for data as long as bytes keep arriving; throws CHttpException when the transfer fails,
    // after the bytes that did arrive have been handed out.
    size_t Read(void* buffer, size_t maxBytes);

    // Proxy address ("host:port") and credentials, applied to this request's handle; they take
    // effect only if the request goes out again. useProxy false means a direct connection.
    // Each gives false when the library refuses the option; LastError() then names the reason.
    bool SetProxy(bool useProxy, const std::wstring& proxy);
    bool SetProxyUserName(const std::wstring& userName);
    bool SetProxyPassword(const std::wstring& password);
    uint32_t LastError() const { return m_dwLastError; }

private:
    friend class CHttpSession;
    explicit CHttpRequest(std::unique_ptr<CHttpTransfer> pTransfer);
    bool Accepted(uint32_t dwError);

    std::unique_ptr<CHttpTransfer> m_pTransfer;
    std::wstring m_strStatus;
    uint32_t m_dwLastError = 0;
};

// Where requests come from: sends the user agent of SetHttpUserAgent, bypasses caches in both
// directions, follows up to 10 redirects to http and https only, and uses the proxy named by the
// environment (http_proxy, https_proxy, no_proxy ...). https servers must show a certificate
// that the system's certificate authorities (or those of SetHttpCaFile) vouch for, issued for
// the URL's host name; a request to one that does not fails with a message that begins with
// kCertificateNotVerified.
class CHttpSession : public INoCopy {
public:
    // Throws CHttpException when the library or this thread's connection cache cannot be set up.
    CHttpSession();
    ~CHttpSession() override;

    // Sends a GET and waits for the final response's status line and headers (not the body).
    // Null when the URL's scheme is one this layer does not fetch (anything but http and https).
    // Throws CHttpException when the request fails; no status code counts as a failure here.
    std::unique_ptr<CHttpRequest> OpenRequest(const std::wstring& url);

private:
    std::string m_strUserAgent;
};

// The transfer in flight on the thread with this id (GetCurrentThreadId) fails at once, and so
// does every later one on that thread until it calls ResetHttpAbort(). Safe from any thread.
void AbortHttpTransfers(uint32_t threadId);

// Clears the calling thread's abort mark; a worker calls it when it starts.
void ResetHttpAbort();

// The start of a failed request's message when the server's certificate or host name could not
// be verified; the library's own words follow.
inline constexpr const wchar_t* kCertificateNotVerified =
    L"The server's certificate could not be verified: ";

// The User-Agent of sessions created afterwards; empty means the executable's file name without
// its extension (the default). Text holding a control character is ignored, as it could add
// request headers. Process-wide, any thread.
void SetHttpUserAgent(const std::string& agent);

// Trusts the certificate authorities in this PEM file as well as the system's, for connections
// made afterwards; empty trusts only the system's again (the default). False, changing nothing,
// when the file cannot be read or holds no certificate. Process-wide, any thread.
bool SetHttpCaFile(const std::string& path);

// Test seam: every host is connected to this "address:port" while URLs and Host headers stay as
// built; empty switches it off. Process-wide; takes effect for requests opened afterwards.
void SetHttpConnectTo(const std::string& hostAndPort);

// A request fails when no byte arrives for this long once it has been sent (default 30000).
// Process-wide; takes effect for waits that start afterwards.
void SetHttpIdleTimeoutMs(uint32_t ms);

// Whether a thread's requests reuse its open connections (default true). Off, every request
// opens a connection of its own and closes it afterwards. Process-wide; for measurements.
void SetHttpConnectionReuse(bool reuse);
