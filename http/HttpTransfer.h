// Internal to the HTTP session: one GET, from the requesting thread's hand-over to its end on
// the client's transfer thread, which feeds the response to the request's sink as it arrives,
// follows redirects one hop at a time between two turns of the multi handle (never from inside
// a libcurl callback), and ends the transfer when its abort is raised or it idles too long.
//
// Who owns what: the requesting thread makes the transfer, sets its handle up and waits in Run;
// from the hand-over on, every field but the fixed ones is the transfer thread's, until the
// end crosses back through the signal. The transfer lives on the requesting thread's stack.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "http/HttpAbort.h"
#include "http/HttpBodySink.h"
#include "http/HttpEndSignal.h"
#include "http/HttpRequestSetup.h"
#include "http/HttpResponseHead.h"

class CHttpClient;

class CHttpTransfer : public INoCopy {
public:
    // Sets the request up on pEasy, a handle that no multi handle holds; throws CHttpException
    // when it cannot. The client, the handle and the sink must outlive the transfer.
    CHttpTransfer(CURL* pEasy, const std::string& url, const CHttpOptions& options,
                  const std::string& userAgent, std::shared_ptr<const CHttpAbort> pAbort,
                  CHttpClient& client, IHttpBodySink& sink, const CHttpHeaderLines& extraHeaders,
                  bool bReadTrust);

    // Requesting thread: hands the transfer over and waits for its end.
    CHttpEnd Run();

    // Transfer thread, called by the client.
    // Puts the handle into the multi handle; false when it could not (the transfer ended).
    bool Enter(CURLM* pMulti);
    // libcurl finished the handle's transfer; true when a redirect sent it out again.
    bool OnFinished(CURLcode result, CURLM* pMulti);
    // True when the abort is raised or nothing arrived for the idle limit: the transfer ended.
    // Otherwise lowers nWaitMs to the time left until the idle limit.
    bool IsOverdue(uint64_t nowMs, int& nWaitMs);
    // Takes the handle out of the multi handle and tells the sink the end.
    void Detach(CURLM* pMulti);
    // Hands the end to the waiting thread: the last touch of the transfer.
    void Signal();

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* pThis);
    static size_t OnBody(char* data, size_t size, size_t count, void* pThis);
    static int OnRequestReady(void* pThis, char*, char*, int, int);

    void SetCallbacks();
    void Respond();
    bool FollowRedirect(CURLM* pMulti);
    void EndWith(CHttpEnd::EState eState, std::string failure = {},
                 EHttpFailure eFailure = EHttpFailure::Other);
    CHttpEnd FailureOfResult(CURLcode result) const;
    bool IsAborted() const { return m_pAbort != nullptr && m_pAbort->IsRaised(); }

    // Fixed by the requesting thread before Run.
    const CHttpOptions& m_options;  // the session's, which outlives the transfer
    CHttpClient& m_client;
    IHttpBodySink& m_sink;
    const std::shared_ptr<const CHttpAbort> m_pAbort;
    const uint32_t m_dwIdleTimeoutMs;
    CHttpRequestSetup m_setup;

    // The requesting thread's until Run, the transfer thread's after.
    CURL* const m_pEasy;
    char m_szError[CURL_ERROR_SIZE] = {};

    // The transfer thread's.
    bool m_bInMulti = false;
    CHttpResponseHeadParser m_parser;
    bool m_bFollowing = false;  // the response is a redirect: its body is dropped, then the hop
    int m_nHops = 0;
    bool m_bResponded = false;  // the sink has the final response's head
    bool m_bAccepted = false;   // ... and wants its body
    bool m_bSinkStopped = false;
    size_t m_nDroppedBytes = 0;    // of a declined body
    bool m_bRequestSent = false;   // the idle rule applies once the request is out
    uint64_t m_qwLastEventMs = 0;  // the hand-over, or the last byte received
    bool m_bEnded = false;
    CHttpEnd m_end;

    // Both threads, each side once.
    CHttpEndSignal m_signal;
};
