// The fetcher interface of wide URLs and paths over the HTTP client: every fetcher is its own
// session, belongs to one task on one thread, and keeps the response its last OpenUrl got (the
// head and the whole body, read at once) until the next OpenUrl or its destruction. The
// fetchers of one thread share a client of that thread's, made at its first fetcher and kept
// until the thread ends: the one place where a client is not owned by a run or a view.
// SaveToFile replaces a file only with a complete body. It prints nothing: every failure is a
// line in the calling thread's log and, for the caller, LastFailure().
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "net/FetchFailure.h"
#include "net/HttpDownloader.h"
#include "net/HttpFetcher.h"
#include "net/MemoryBodySink.h"

class CWinInetHttpFecher : public IHttpDownloader {
public:
    // Throws CHttpException when the session cannot be set up (the library cannot be
    // initialised, or this thread's connection cache cannot be created); the caller counts that
    // as a failed fetch. The options are copied.
    explicit CWinInetHttpFecher(const CHttpOptions& options = CHttpOptions());
    ~CWinInetHttpFecher() override;

    int OpenUrl(const std::wstring& url) override;
    int GetMimeType(CMimeType* pMimeType) override;
    int SaveToFile(const std::wstring& path) override;
    int ReadToBuffer(std::vector<uint8_t>& buffer) override;

    // Sets nothing: requests go through the proxy the environment names (http_proxy, ...), and
    // a request's proxy cannot change once it has been sent. 0, logged, with nothing open; 1
    // otherwise, as no option was refused.
    int SetHttpProxy(int useProxy, const std::wstring& host, uint16_t port,
                     const std::wstring& user, const std::wstring& password) override;
    int CheckConnection() override;

    // Why the last OpenUrl, SaveToFile or ReadToBuffer gave 0, in a few words a user can act on
    // ("status 404", the library's text for a broken transfer, "cannot write <path>"); empty
    // after one that succeeded.
    const std::wstring& LastFailure() const { return m_strLastFailure; }

    // The same failure as a kind, a status and the server's Retry-After, for retry decisions;
    // kind None after a call that gave 1.
    const CFetchFailure& LastFetchFailure() const { return m_lastFailure; }

private:
    int Take(const CFetchOutcome& outcome);
    CFetchOutcome Open(const std::string& url);

    CHttpSession m_session;
    std::optional<CHttpResponse> m_response;  // of the last OpenUrl that got one
    std::string m_body;                       // its body
    CHttpEnd m_bodyEnd;                       // how reading its body ended
    std::wstring openUrl;                     // the URL of the last OpenUrl that got a response
    std::wstring m_strLastFailure;
    CFetchFailure m_lastFailure;
};
