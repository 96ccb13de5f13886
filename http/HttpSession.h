// HTTP GETs over libcurl for one user of the network: each GET runs to its end on the shared
// client's transfer thread, which hands the final response and its body to the caller's sink as
// they arrive. URLs and headers are UTF-8. A session is used by one thread at a time; the client
// keeps the connections and is shared by the sessions of many threads (a run's workers), so
// that they share the connections too.
#pragma once

#include <memory>
#include <string>

#include "http/HttpAbort.h"
#include "http/HttpBodySink.h"
#include "http/HttpHeaderLines.h"
#include "http/HttpOptions.h"
#include "platform/Lock.h"

class CHttpClient;

// Where requests come from, as its CHttpOptions say: sends their user agent, bypasses caches in
// both directions, follows up to 10 redirects to http and https only, and uses the options'
// proxy, else the one named by the environment (http_proxy, https_proxy, no_proxy ...). https
// servers must show a certificate that the system's certificate authorities (or those of the
// options' CA file) vouch for, issued for the URL's host name; a request to one that does not fails
// with a message that begins with kCertificateNotVerified.
class CHttpSession : public INoCopy {
public:
    // Keeps its own copy of the options; its requests fail at once while pAbort is raised. The
    // requests go through pClient, which must trust the options' CA file; throws CHttpException
    // when it does not, or when the library cannot be set up.
    CHttpSession(const CHttpOptions& options, std::shared_ptr<const CHttpAbort> pAbort,
                 std::shared_ptr<CHttpClient> pClient);
    ~CHttpSession() override;

    // Sends a GET and runs it to its end, the final response's head and body going to sink on
    // the transfer thread; no status code counts as a failure here. Nothing is sent for a URL of
    // another scheme than http and https. extraHeaders go after the session's own headers and
    // replace those of the same name.
    CHttpEnd Fetch(const std::string& url, IHttpBodySink& sink,
                   const CHttpHeaderLines& extraHeaders = {});

    const CHttpOptions& Options() const { return m_options; }

    // The User-Agent this session sends.
    const std::string& UserAgent() const { return m_strUserAgent; }

private:
    CHttpOptions m_options;
    std::string m_strUserAgent;
    std::shared_ptr<const CHttpAbort> m_pAbort;
    std::shared_ptr<CHttpClient> m_pClient;
    // The session's one libcurl handle, reset for each request: its transfers come one at a
    // time, and the connections live in the client, not in the handle.
    void* m_pEasy = nullptr;
    // The CA file's authorities were read on this thread: its first https request reads them,
    // later ones find them read (a changed file is read again at its next new connection).
    bool m_bTrustRead = false;
};
