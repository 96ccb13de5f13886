// Internal to the HTTP session: one GET on a libcurl easy handle that a client's transfer thread
// runs while the requesting thread waits. The body is kept as it arrives, up to a bound past
// which the transfer pauses until the reader has taken it, so opening waits only for the final
// response's headers and a large body never sits in memory whole. Redirects are followed by the
// transfer thread, one hop at a time between two turns of the multi handle, never from inside a
// libcurl callback.
//
// Who touches what: the requesting thread sets the handle up and hands it over (Send); from then
// on the handle, the response being parsed and the redirects are the transfer thread's, and
// whatever both sides read (headers, body, the end) is under m_mutex.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/HttpAbort.h"
#include "http/HttpException.h"
#include "http/HttpHeaderLines.h"
#include "http/HttpOptions.h"

class CHttpClient;

class CHttpTransfer : public std::enable_shared_from_this<CHttpTransfer> {
public:
    // Sets the request up with the options; throws CHttpException when it cannot. Keeps copies
    // of what it needs from options. The client must outlive the transfer's requesting side
    // (until Abandon). extraHeaders are sent after the transfer's own and replace those of the
    // same name.
    CHttpTransfer(const std::string& url, const CHttpOptions& options, const std::string& userAgent,
                  std::shared_ptr<const CHttpAbort> pAbort, CHttpClient& client,
                  const CHttpHeaderLines& extraHeaders = {});
    ~CHttpTransfer();
    CHttpTransfer(const CHttpTransfer&) = delete;
    CHttpTransfer& operator=(const CHttpTransfer&) = delete;

    // The requesting thread's side. Send hands the request to the transfer thread (throws
    // CHttpException when aborted); WaitForHeaders waits until the final response's headers are
    // in, or the transfer has ended, and throws CHttpException when it failed; Abandon gives up
    // whatever is left of the transfer (its connection is closed when its body is not through).
    void Send();
    void WaitForHeaders();
    void Abandon();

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

    // The transfer thread's side, called by the client.
    // Puts the handle into the multi handle; false when it could not (the transfer failed).
    bool Enter(CURLM* pMulti);
    // libcurl finished the handle's transfer; true when a redirect sent it out again.
    bool OnFinished(CURLcode result, CURLM* pMulti);
    // True when the abort is raised: the transfer has ended, failed if it was still running.
    bool FailIfAborted();
    // Lets a paused body flow again; false when libcurl failed the transfer for it.
    bool ResumeBody();
    // Wakes the requesting thread when headers or enough of the body came in this turn.
    void Publish();
    // Takes the handle out of the multi handle for good; it is the caller's now (null when the
    // transfer has none any more).
    CURL* TakeBackHandle(CURLM* pMulti);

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
    bool ProxyAskedForCredentials() const;
    void TakeHeaderLine(const std::string& line);
    void EndResponseHead();
    void AdoptHead();
    bool FollowRedirect(CURLM* pMulti);
    template <class TIsSatisfied>
    void WaitUntil(std::unique_lock<std::mutex>& lock, TIsSatisfied isSatisfied);
    void End(const std::string& failure);
    void EndAndDrop(const std::string& failure);
    void Discard();
    [[noreturn]] void ThrowFailure() const;
    size_t BufferedBytes() const { return m_body.size() - m_nBodyOffset; }
    bool IsAborted() const { return m_pAbort != nullptr && m_pAbort->IsRaised(); }

    CHttpClient& m_client;
    const std::shared_ptr<const CHttpAbort> m_pAbort;
    CURL* m_pEasy = nullptr;
    curl_slist* m_pHeaders = nullptr;
    curl_slist* m_pConnectTo = nullptr;
    uint32_t m_dwIdleTimeoutMs = 0;
    bool m_bWatching = false;  // the requesting side watches the abort
    bool m_bSent = false;

    // The transfer thread's.
    bool m_bInMulti = false;
    char m_szError[CURL_ERROR_SIZE] = {};
    CResponseHead m_head;       // the response whose headers are arriving
    bool m_bFollowing = false;  // that response is a redirect to follow: its body is dropped
    int m_nRedirects = 0;

    mutable std::mutex m_mutex;  // guards the state below
    std::condition_variable m_changed;
    bool m_bHeadersDone = false;
    std::string m_strStatus;
    bool m_bHasContentType = false;
    std::string m_strContentType;
    std::string m_strRetryAfter;
    std::string m_strETag;
    std::string m_strLastModified;

    bool m_bDone = false;      // libcurl finished, or a side gave the transfer up
    bool m_bReleased = false;  // the transfer thread has let go of the handle
    std::string m_strFailure;  // why it failed; empty when it succeeded or still runs
    EHttpFailure m_eFailure = EHttpFailure::Other;

    // The idle rule counts from the later of the last received byte and the start of a wait,
    // and only while a request is out (not while connecting).
    std::atomic<bool> m_bRequestSent{false};
    std::atomic<uint64_t> m_qwLastByteTick{0};
    bool m_bNews = false;  // the reader has something to wake for at the end of this turn

    bool m_bPaused = false;       // libcurl holds a piece until ResumeBody
    bool m_bResumeAsked = false;  // the reader asked the transfer thread to resume
    std::vector<char> m_body;     // received, not yet read: [m_nBodyOffset, size)
    size_t m_nBodyOffset = 0;
};
