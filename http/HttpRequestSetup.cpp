#include "http/HttpRequestSetup.h"

#include "http/HttpException.h"
#include "http/HttpTls.h"
#include "http/Url.h"

namespace {

constexpr long kConnectTimeoutMs = 60000;
constexpr int kMaxRedirects = 10;

// Over TLS a new transfer waits for a connection still being made rather than opening one more,
// until the handshake tells whether that one multiplexes (HTTP/2). Over plain http the answer
// would only come with the end of the transfer under way: a stalled one would hold the others.
long WaitsForMultiplexing(const std::string& url) {
    return UrlScheme(url) == "https" ? 1L : 0L;
}

}  // namespace

CHttpRequestSetup::~CHttpRequestSetup() {
    curl_slist_free_all(m_pHeaders);
    curl_slist_free_all(m_pConnectTo);
}

void CHttpRequestSetup::Configure(CURL* pEasy, const std::string& url, const CHttpOptions& options,
                                  const std::string& userAgent, const std::string& caFile,
                                  const CHttpHeaderLines& extraHeaders, char* szErrorBuffer,
                                  bool bReadTrust) {
    // Neither the library's nor any proxy's cache may answer for the server.
    m_pHeaders = curl_slist_append(m_pHeaders, "Cache-Control: no-cache");
    m_pHeaders = curl_slist_append(m_pHeaders, "Pragma: no-cache");
    AppendHeaderLines(extraHeaders);
    if (!options.strConnectTo.empty()) {
        m_pConnectTo = curl_slist_append(nullptr, ("::" + options.strConnectTo).c_str());
    }

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) {
            rc = curl_easy_setopt(pEasy, option, value);
        }
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_ERRORBUFFER, szErrorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // libcurl's defaults, stated so that no later change loosens them.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_USERAGENT, userAgent.c_str());
    set(CURLOPT_HTTPHEADER, m_pHeaders);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (m_pConnectTo != nullptr) {
        set(CURLOPT_CONNECT_TO, m_pConnectTo);
    }
    if (!options.strProxy.empty()) {
        set(CURLOPT_PROXY, options.strProxy.c_str());
    }
    if (rc == CURLE_OK) {
        rc = TrustAuthorities(pEasy, caFile, bReadTrust);
    }
    // HTTP/2 where the server offers it over TLS, so that the client's transfers share one
    // connection as streams.
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    set(CURLOPT_PIPEWAIT, WaitsForMultiplexing(url));
    // Every encoding the library can decode is offered and decoded, so that a server that
    // compresses a body (asked or not) never hands a compressed file on as the tile.
    set(CURLOPT_ACCEPT_ENCODING, "");
    if (!options.bConnectionReuse) {
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_FORBID_REUSE, 1L);
    }
    if (rc != CURLE_OK) {
        throw CHttpException(szErrorBuffer[0] != '\0' ? szErrorBuffer : curl_easy_strerror(rc));
    }
}

// The library drops a header given as "Name:" and replaces its own of the same name (User-Agent,
// Accept-Encoding) with the line; an empty value goes as "Name;", which it sends as "Name:".
void CHttpRequestSetup::AppendHeaderLines(const CHttpHeaderLines& lines) {
    for (const std::string& line : lines.Lines()) {
        if (line.back() == ' ') {
            m_pHeaders =
                curl_slist_append(m_pHeaders, (std::string(HeaderName(line)) + ";").c_str());
        } else {
            m_pHeaders = curl_slist_append(m_pHeaders, line.c_str());
        }
    }
}

std::string CHttpRequestSetup::RedirectRefusal(const std::string& target, int nHops) {
    if (target.empty()) {
        return "The redirect's Location is not a usable URL";
    }
    if (nHops >= kMaxRedirects) {
        return "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed";
    }
    if (const std::string scheme = UrlScheme(target); !IsFetchableScheme(scheme)) {
        return "Protocol \"" + scheme + "\" not supported or disabled in libcurl";
    }
    if (const CResult<CUrl> parsed = ParseUrl(target); !parsed) {
        // A hop is checked as a user's URL is: no user name, no control character, a sound host.
        return "The redirect's Location is not a usable URL: " + parsed.Reason();
    }
    return {};
}

CURLcode CHttpRequestSetup::AimAt(CURL* pEasy, const std::string& target) {
    const CURLcode rc = curl_easy_setopt(pEasy, CURLOPT_URL, target.c_str());
    return rc != CURLE_OK ? rc
                          : curl_easy_setopt(pEasy, CURLOPT_PIPEWAIT, WaitsForMultiplexing(target));
}
