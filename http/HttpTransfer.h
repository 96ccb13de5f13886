// Internal to the HTTP session: one GET on a libcurl easy handle, run in a multi handle of the
// calling thread. The body is held back (the write callback pauses) until the reader asks for
// it, so opening waits only for the final response's headers. Redirects are followed here, one
// hop at a time between two turns of the multi handle, never from inside a libcurl callback.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "http/HttpAbort.h"
#include "http/HttpHeaderLines.h"
#include "http/HttpOptions.h"
#include "http/HttpThreadContext.h"

class CHttpTransfer {
public:
    // Sets the request up with the options and sends it; throws CHttpException when it cannot
    // even start. Keeps copies of what it needs from options.
    // pAbort, when given, must outlive the transfer. extraHeaders are sent after the transfer's
    // own and replace those of the same name.
    CHttpTransfer(const std::string& url, const CHttpOptions& options, const std::string& userAgent,
                  const CHttpAbort* pAbort, const CHttpHeaderLines& extraHeaders = {});
    ~CHttpTransfer();
    CHttpTransfer(const CHttpTransfer&) = delete;
    CHttpTransfer& operator=(const CHttpTransfer&) = delete;

    // Waits until the final response's headers are in, or the transfer has ended; throws
    // CHttpException when it failed.
    void WaitForHeaders();

    const std::string& StatusCode() const { return m_strStatus; }
    bool HasContentType() const { return m_bHasContentType; }
    const std::string& ContentType() const { return m_strContentType; }
    // The final response's Retry-After value as sent; empty when it has none.
    const std::string& RetryAfter() const { return m_strRetryAfter; }
    // The final response's validators as sent; empty when it has none.
    const std::string& ETag() const { return m_strETag; }
    const std::string& LastModified() const { return m_strLastModified; }

    // Up to maxBytes of the body; 0 at its end; throws CHttpException once a failed transfer
    // has no more received bytes to give.
    size_t Read(char* buffer, size_t maxBytes);

private:
    // One response of the chain (redirects and interim responses come first).
    struct CResponseHead {
        std::string strStatus;
        bool bHasLocation = false;
        bool bHasContentType = false;
        std::string strContentType;
        std::string strRetryAfter;
        std::string strETag;
        std::string strLastModified;
    };

    static size_t OnHeader(char* data, size_t size, size_t count, void* pThis);
    static size_t OnBody(char* data, size_t size, size_t count, void* pThis);
    static int OnRequestReady(void* pThis, char*, char*, int, int);

    void Configure(const std::string& url, const CHttpOptions& options,
                   const std::string& userAgent, const CHttpHeaderLines& extraHeaders);
    void AppendHeaderLines(const CHttpHeaderLines& lines);
    void Release();
    void TakeHeaderLine(const std::string& line);
    void EndResponseHead();
    void AdoptHead();
    void Drive(const std::function<bool()>& isSatisfied);
    void CollectFinishedTransfers();
    void OnFinished(CURLcode result);
    void FollowRedirect();
    bool ProxyAskedForCredentials() const;
    uint64_t IdleSince(uint64_t waitStart) const;
    void Leave(const std::string& failure);
    [[noreturn]] void ThrowFailure() const;
    size_t BufferedBytes() const { return m_body.size() - m_nBodyOffset; }

    bool IsAborted() const { return m_pAbort != nullptr && m_pAbort->IsRaised(); }

    CHttpThreadContext& m_context;
    const CHttpAbort* m_pAbort;
    CHttpThreadContext::CPool* m_pPool = nullptr;  // the context's pool for m_strCaFile
    CURLM* m_pMulti = nullptr;                     // the pool's
    CURL* m_pEasy = nullptr;
    curl_slist* m_pHeaders = nullptr;
    curl_slist* m_pConnectTo = nullptr;
    std::string m_strCaFile;  // names the pool; TrustAuthorities reads it
    uint32_t m_dwIdleTimeoutMs = 0;
    bool m_bInMulti = false;
    char m_szError[CURL_ERROR_SIZE] = {};

    CResponseHead m_head;       // the response whose headers are arriving
    bool m_bFollowing = false;  // that response is a redirect to follow: its body is dropped
    int m_nRedirects = 0;
    bool m_bHeadersDone = false;
    std::string m_strStatus;
    bool m_bHasContentType = false;
    std::string m_strContentType;
    std::string m_strRetryAfter;
    std::string m_strETag;
    std::string m_strLastModified;

    bool m_bDone = false;      // libcurl finished, or this side gave the transfer up
    std::string m_strFailure;  // why it failed; empty when it succeeded or still runs

    // The idle rule counts from the later of the last received byte and the start of a wait,
    // and only while a request is out (not while connecting).
    bool m_bRequestSent = false;
    uint64_t m_qwLastByteTick = 0;

    bool m_bWantBody = false;  // a reader waits; otherwise the next piece pauses the transfer
    size_t m_nWanted = 0;
    bool m_bPaused = false;
    std::vector<char> m_body;  // received, not yet read: [m_nBodyOffset, size)
    size_t m_nBodyOffset = 0;
};
