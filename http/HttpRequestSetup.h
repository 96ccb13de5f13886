// Internal to the HTTP session: the libcurl options of one GET, set on an easy handle by the
// requesting thread, and the checks a redirect's target passes before the same handle goes
// there. Owns the lists libcurl reads while the handle is in use; they live as long as this.
#pragma once

#include <curl/curl.h>

#include <string>

#include "http/HttpHeaderLines.h"
#include "http/HttpOptions.h"
#include "platform/Lock.h"

class CHttpRequestSetup : public INoCopy {
public:
    CHttpRequestSetup() = default;
    ~CHttpRequestSetup() override;

    // Sets the handle up for a GET of url as the options say, trusting the authorities of
    // caFile (which must outlive the transfer) besides the system's; extraHeaders go after the
    // request's own and replace those of the same name. The error buffer is libcurl's to fill.
    // Throws CHttpException when libcurl refuses an option. With bReadTrust the authorities
    // are read here, on the calling thread (see TrustAuthorities).
    void Configure(CURL* pEasy, const std::string& url, const CHttpOptions& options,
                   const std::string& userAgent, const std::string& caFile,
                   const CHttpHeaderLines& extraHeaders, char* szErrorBuffer, bool bReadTrust);

    // Why the hop to target may not go (empty when it may) after nHops earlier hops: a URL
    // that is unusable, of a scheme not fetched, or one hop too many.
    static std::string RedirectRefusal(const std::string& target, int nHops);

    // Aims the configured handle at a redirect's target.
    static CURLcode AimAt(CURL* pEasy, const std::string& target);

private:
    void AppendHeaderLines(const CHttpHeaderLines& lines);

    curl_slist* m_pHeaders = nullptr;
    curl_slist* m_pConnectTo = nullptr;
};
