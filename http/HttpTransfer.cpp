#include "http/HttpTransfer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "http/HttpException.h"
#include "http/HttpThreadContext.h"
#include "http/HttpTls.h"
#include "http/Url.h"
#include "platform/Clock.h"

namespace {

constexpr long kConnectTimeoutMs = 60000;
constexpr int kMaxRedirects = 10;
// Upper bound of one wait for network events: the loop looks at its state at least this often
// even when no event and no wake-up comes.
constexpr uint64_t kPollSliceMs = 1000;

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

std::string Trimmed(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// "HTTP/1.1 404 Not Found" gives "404".
std::string StatusToken(const std::string& statusLine) {
    const size_t start = statusLine.find(' ');
    if (start == std::string::npos) {
        return {};
    }
    const size_t end = statusLine.find_first_of(" \r\n", start + 1);
    return statusLine.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

// The statuses that send the client elsewhere. Any other status is final, a Location header
// notwithstanding (a 304 or 300 may carry one).
bool IsRedirectStatus(int code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

CHttpTransfer::CHttpTransfer(const std::string& url, const CHttpOptions& options,
                             const std::string& userAgent, const CHttpAbort* pAbort,
                             const CHttpHeaderLines& extraHeaders)
    : m_context(CHttpThreadContext::OfThisThread()),
      m_pAbort(pAbort),
      m_strCaFile(options.strCaFile),
      m_dwIdleTimeoutMs(options.dwIdleTimeoutMs) {
    if (IsAborted()) {
        throw CHttpException("The transfer was aborted");
    }
    m_pPool = &m_context.PoolFor(m_strCaFile);
    m_pMulti = m_pPool->pMulti;
    m_pEasy = CHttpThreadContext::TakeEasyHandle(*m_pPool);
    if (m_pEasy == nullptr) {
        throw CHttpException("The request could not be created");
    }
    try {
        Configure(url, options, userAgent, extraHeaders);
        const CURLMcode added = curl_multi_add_handle(m_pMulti, m_pEasy);
        if (added != CURLM_OK) {
            throw CHttpException(curl_multi_strerror(added));
        }
        m_bInMulti = true;
    } catch (...) {
        Release();  // no destructor runs for an object whose constructor threw
        throw;
    }
}

CHttpTransfer::~CHttpTransfer() {
    Release();
}

void CHttpTransfer::Release() {
    if (m_bInMulti) {
        curl_multi_remove_handle(m_pMulti, m_pEasy);
        m_bInMulti = false;
    }
    if (m_pEasy != nullptr) {
        // A handle set up anew per request costs allocations; the next request of this thread
        // takes this one back with its options reset.
        CHttpThreadContext::GiveBackEasyHandle(*m_pPool, m_pEasy);
        m_pEasy = nullptr;
    }
    curl_slist_free_all(m_pHeaders);
    m_pHeaders = nullptr;
    curl_slist_free_all(m_pConnectTo);
    m_pConnectTo = nullptr;
}

void CHttpTransfer::Configure(const std::string& url, const CHttpOptions& options,
                              const std::string& userAgent, const CHttpHeaderLines& extraHeaders) {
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
            rc = curl_easy_setopt(m_pEasy, option, value);
        }
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PRIVATE, this);
    set(CURLOPT_ERRORBUFFER, m_szError);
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
    set(CURLOPT_HEADERFUNCTION, &CHttpTransfer::OnHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CHttpTransfer::OnBody);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_PREREQFUNCTION, &CHttpTransfer::OnRequestReady);
    set(CURLOPT_PREREQDATA, this);
    if (m_pConnectTo != nullptr) {
        set(CURLOPT_CONNECT_TO, m_pConnectTo);
    }
    if (!options.strProxy.empty()) {
        set(CURLOPT_PROXY, options.strProxy.c_str());
    }
    if (rc == CURLE_OK && true) {
        rc = TrustAuthorities(m_pEasy, m_strCaFile);
    }
    // A worker has one request out at a time: HTTP/2 would frame each on a connection of its
    // own without ever multiplexing, at about a third more CPU per tile than HTTP/1.1 over TLS.
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Every encoding the library can decode is offered and decoded, so that a server that
    // compresses a body (asked or not) never hands a compressed file on as the tile.
    set(CURLOPT_ACCEPT_ENCODING, "");
    if (!options.bConnectionReuse) {
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_FORBID_REUSE, 1L);
    }
    if (rc != CURLE_OK) {
        throw CHttpException(m_szError[0] != '\0' ? m_szError : curl_easy_strerror(rc));
    }
}

// The library drops a header given as "Name:" and replaces its own of the same name (User-Agent,
// Accept-Encoding) with the line; an empty value goes as "Name;", which it sends as "Name:".
void CHttpTransfer::AppendHeaderLines(const CHttpHeaderLines& lines) {
    for (const std::string& line : lines.Lines()) {
        if (line.back() == ' ') {
            m_pHeaders =
                curl_slist_append(m_pHeaders, (std::string(HeaderName(line)) + ";").c_str());
        } else {
            m_pHeaders = curl_slist_append(m_pHeaders, line.c_str());
        }
    }
}

size_t CHttpTransfer::OnHeader(char* data, size_t size, size_t count, void* pThis) {
    auto* self = static_cast<CHttpTransfer*>(pThis);
    self->m_qwLastByteTick = GetTickCount64();
    self->TakeHeaderLine(std::string(data, size * count));
    return size * count;
}

void CHttpTransfer::TakeHeaderLine(const std::string& line) {
    if (line.rfind("HTTP/", 0) == 0) {
        m_head = CResponseHead{};
        m_head.strStatus = StatusToken(line);
        return;
    }
    if (line == "\r\n" || line == "\n") {
        EndResponseHead();
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return;
    }
    const std::string name = LowerCase(Trimmed(line.substr(0, colon)));
    const std::string value = Trimmed(line.substr(colon + 1));
    if (name == "location") {
        m_head.bHasLocation = !value.empty();
    } else if (name == "content-type") {
        m_head.bHasContentType = true;
        m_head.strContentType = value;
    } else if (name == "retry-after") {
        m_head.strRetryAfter = value;
    } else if (name == "etag") {
        m_head.strETag = value;
    } else if (name == "last-modified") {
        m_head.strLastModified = value;
    }
}

void CHttpTransfer::EndResponseHead() {
    const int code = std::atoi(m_head.strStatus.c_str());
    if (code >= 100 && code < 200) {
        return;  // an interim response; the real one follows
    }
    if (IsRedirectStatus(code) && m_head.bHasLocation) {
        m_bFollowing = true;  // once its body is through, FollowRedirect sends the next hop
        return;
    }
    AdoptHead();
}

void CHttpTransfer::AdoptHead() {
    m_bHeadersDone = true;
    m_strStatus = m_head.strStatus;
    m_bHasContentType = m_head.bHasContentType;
    m_strContentType = m_head.strContentType;
    m_strRetryAfter = m_head.strRetryAfter;
    m_strETag = m_head.strETag;
    m_strLastModified = m_head.strLastModified;
}

size_t CHttpTransfer::OnBody(char* data, size_t size, size_t count, void* pThis) {
    auto* self = static_cast<CHttpTransfer*>(pThis);
    const size_t length = size * count;
    self->m_qwLastByteTick = GetTickCount64();
    if (self->m_bFollowing) {
        return length;  // a redirect's body; read to its end, its connection can be reused
    }
    if (!self->m_bHeadersDone) {
        self->AdoptHead();
    }
    if (!self->m_bWantBody) {
        // libcurl keeps the piece and hands it over again inside curl_easy_pause(CONT).
        self->m_bPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    self->m_body.insert(self->m_body.end(), data, data + length);
    if (self->BufferedBytes() >= self->m_nWanted) {
        self->m_bWantBody = false;
    }
    return length;
}

int CHttpTransfer::OnRequestReady(void* pThis, char*, char*, int, int) {
    auto* self = static_cast<CHttpTransfer*>(pThis);
    self->m_bRequestSent = true;
    self->m_qwLastByteTick = GetTickCount64();
    return CURL_PREREQFUNC_OK;
}

void CHttpTransfer::WaitForHeaders() {
    Drive([this] { return m_bHeadersDone; });
    if (m_bHeadersDone) {
        return;  // a failure after the headers belongs to the body and shows when it is read
    }
    if (!m_strFailure.empty()) {
        ThrowFailure();
    }
    if (m_bDone) {
        AdoptHead();  // finished without a body: the last response is the final one
    }
}

size_t CHttpTransfer::Read(char* buffer, size_t maxBytes) {
    if (maxBytes == 0) {
        return 0;
    }
    if (BufferedBytes() == 0 && !m_bDone) {
        m_nWanted = maxBytes;
        m_bWantBody = true;
        struct CStopWanting {
            bool& bWant;
            ~CStopWanting() { bWant = false; }
        } stopWanting{m_bWantBody};
        if (m_bPaused) {
            // The held piece arrives inside this call, so the buffer must be ready before it.
            m_bPaused = false;
            const CURLcode resumed = curl_easy_pause(m_pEasy, CURLPAUSE_CONT);
            if (resumed != CURLE_OK) {
                Leave(curl_easy_strerror(resumed));
                ThrowFailure();
            }
        }
        Drive([this] { return BufferedBytes() > 0; });
    }
    const size_t count = std::min(maxBytes, BufferedBytes());
    if (count > 0) {
        std::memcpy(buffer, m_body.data() + m_nBodyOffset, count);
        m_nBodyOffset += count;
        if (m_nBodyOffset == m_body.size()) {
            m_body.clear();
            m_nBodyOffset = 0;
        }
        return count;
    }
    if (!m_strFailure.empty()) {
        ThrowFailure();
    }
    return 0;
}

void CHttpTransfer::Drive(const std::function<bool()>& isSatisfied) {
    // A raised abort ends the wait for network events below at once.
    struct CWatch {
        const CHttpAbort* pAbort;
        void* pMulti;
        CWatch(const CHttpAbort* p, void* m) : pAbort(p), pMulti(m) {
            if (pAbort) {
                pAbort->Watch(pMulti);
            }
        }
        ~CWatch() {
            if (pAbort) {
                pAbort->Unwatch(pMulti);
            }
        }
    } watch(m_pAbort, m_pMulti);
    const uint64_t waitStart = GetTickCount64();
    for (;;) {
        if (m_bDone || isSatisfied()) {
            return;
        }
        if (IsAborted()) {
            Leave("The transfer was aborted");
            return;
        }
        int running = 0;
        const CURLMcode performed = curl_multi_perform(m_pMulti, &running);
        if (performed != CURLM_OK) {
            Leave(curl_multi_strerror(performed));
            return;
        }
        CollectFinishedTransfers();
        if (m_bDone || isSatisfied()) {
            return;
        }
        uint64_t sliceMs = kPollSliceMs;
        if (m_bRequestSent) {
            const uint64_t idleMs = GetTickCount64() - IdleSince(waitStart);
            const uint64_t limitMs = m_dwIdleTimeoutMs;
            if (idleMs >= limitMs) {
                Leave("The operation timed out: no data received for " + std::to_string(limitMs) +
                      " ms");
                return;
            }
            sliceMs = std::min(sliceMs, limitMs - idleMs);
        }
        // Returns early on network events, on libcurl's own timers and on curl_multi_wakeup.
        const CURLMcode polled =
            curl_multi_poll(m_pMulti, nullptr, 0, static_cast<int>(sliceMs), nullptr);
        if (polled != CURLM_OK) {
            Leave(curl_multi_strerror(polled));
            return;
        }
    }
}

uint64_t CHttpTransfer::IdleSince(uint64_t waitStart) const {
    return std::max(m_qwLastByteTick, waitStart);
}

// Transfers of other requests of this thread finish in the same multi handle; each message is
// handed to the transfer it belongs to.
void CHttpTransfer::CollectFinishedTransfers() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_pMulti, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        CHttpTransfer* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        if (owner != nullptr) {
            owner->OnFinished(message->data.result);
        }
    }
}

void CHttpTransfer::OnFinished(CURLcode result) {
    if (result == CURLE_OK && m_bFollowing) {
        FollowRedirect();
        return;
    }
    m_bDone = true;
    if (result != CURLE_OK) {
        m_strFailure = ProxyAskedForCredentials()
                           ? "proxy status 407: " + std::string(kProxyWantsCredentials)
                           : TransferFailureText(result, m_szError);
    }
}

// An https request's tunnel refused by the proxy: no status of the server ever came.
bool CHttpTransfer::ProxyAskedForCredentials() const {
    long nConnectCode = 0;
    curl_easy_getinfo(m_pEasy, CURLINFO_HTTP_CONNECTCODE, &nConnectCode);
    return nConnectCode == 407;
}

// The same handle, with its options, goes out again to the redirect's target, which libcurl
// resolved against the URL it came from.
void CHttpTransfer::FollowRedirect() {
    char* pszTarget = nullptr;
    curl_easy_getinfo(m_pEasy, CURLINFO_REDIRECT_URL, &pszTarget);
    const std::string target = pszTarget != nullptr ? pszTarget : "";
    if (target.empty()) {
        Leave("The redirect's Location is not a usable URL");
        return;
    }
    if (++m_nRedirects > kMaxRedirects) {
        Leave("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
        return;
    }
    const std::string scheme = UrlScheme(target);
    if (!IsFetchableScheme(scheme)) {
        Leave("Protocol \"" + scheme + "\" not supported or disabled in libcurl");
        return;
    }
    // A hop is checked as a user's URL is: no user name, no control character, a sound host.
    if (const CResult<CUrl> parsed = ParseUrl(target); !parsed) {
        Leave("The redirect's Location is not a usable URL: " + parsed.Reason());
        return;
    }
    curl_multi_remove_handle(m_pMulti, m_pEasy);
    m_bInMulti = false;
    m_szError[0] = '\0';
    m_head = CResponseHead{};
    m_bFollowing = false;
    m_bRequestSent = false;  // the next hop may have to connect first: the connect time-out's turn
    const CURLcode rc = curl_easy_setopt(m_pEasy, CURLOPT_URL, target.c_str());
    const CURLMcode added = rc == CURLE_OK ? curl_multi_add_handle(m_pMulti, m_pEasy) : CURLM_OK;
    if (rc != CURLE_OK || added != CURLM_OK) {
        Leave(rc != CURLE_OK ? curl_easy_strerror(rc) : curl_multi_strerror(added));
        return;
    }
    m_bInMulti = true;
}

// Gives the transfer up from this side; its connection is closed, and every later read fails.
void CHttpTransfer::Leave(const std::string& failure) {
    m_bDone = true;
    m_strFailure = failure;
    m_bWantBody = false;
    m_body.clear();
    m_nBodyOffset = 0;
    if (m_bInMulti) {
        curl_multi_remove_handle(m_pMulti, m_pEasy);
        m_bInMulti = false;
    }
}

void CHttpTransfer::ThrowFailure() const {
    throw CHttpException(m_strFailure);
}
