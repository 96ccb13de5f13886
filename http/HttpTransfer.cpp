#include "http/HttpTransfer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "http/HttpClient.h"
#include "http/HttpException.h"
#include "http/HttpTls.h"
#include "http/Url.h"
#include "platform/Clock.h"

namespace {

constexpr long kConnectTimeoutMs = 60000;
constexpr int kMaxRedirects = 10;
// Upper bound of one wait of the requesting thread: it looks at the idle rule at least this
// often even when the transfer thread has nothing to say.
constexpr uint64_t kWaitSliceMs = 1000;
// A body is kept up to this much before the transfer pauses for its reader; a reader waiting
// for the body is woken once this much is in, or at its end. Tiles are far smaller, so a tile
// wakes its reader once.
constexpr size_t kHoldBytes = 256 * 1024;
constexpr size_t kWakeBytes = 64 * 1024;
constexpr size_t kFirstBodyBytes = 32 * 1024;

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

// Over TLS a new transfer waits for a connection still being made rather than opening one more,
// until the handshake tells whether that one multiplexes (HTTP/2). Over plain http the answer
// would only come with the end of the transfer under way: a stalled one would hold the others.
long WaitsForMultiplexing(const std::string& url) {
    return UrlScheme(url) == "https" ? 1L : 0L;
}

}  // namespace

CHttpTransfer::CHttpTransfer(const std::string& url, const CHttpOptions& options,
                             const std::string& userAgent, std::shared_ptr<const CHttpAbort> pAbort,
                             CHttpClient& client, const CHttpHeaderLines& extraHeaders)
    : m_client(client), m_pAbort(std::move(pAbort)), m_dwIdleTimeoutMs(options.dwIdleTimeoutMs) {
    m_pEasy = m_client.TakeEasyHandle();
    if (m_pEasy == nullptr) {
        throw CHttpException("The request could not be created");
    }
    try {
        Configure(url, options, userAgent, extraHeaders);
    } catch (...) {
        // no destructor runs for an object whose constructor threw
        m_client.GiveBackEasyHandle(m_pEasy);
        curl_slist_free_all(m_pHeaders);
        curl_slist_free_all(m_pConnectTo);
        throw;
    }
}

// The last owner is the transfer thread or the requesting one, whichever lets go later; by then
// the handle is back with the client, unless the request never went out.
CHttpTransfer::~CHttpTransfer() {
    if (m_pEasy != nullptr) {
        m_client.GiveBackEasyHandle(m_pEasy);
    }
    curl_slist_free_all(m_pHeaders);
    curl_slist_free_all(m_pConnectTo);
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
    if (rc == CURLE_OK) {
        rc = TrustAuthorities(m_pEasy, m_client.CaFile(), UrlScheme(url) == "https");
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

void CHttpTransfer::Send() {
    if (IsAborted()) {
        throw CHttpException("The transfer was aborted");
    }
    if (m_pAbort != nullptr) {
        // A raised abort wakes the transfer thread, which ends the transfer.
        m_pAbort->Watch(m_client.Multi());
        m_bWatching = true;
    }
    m_bSent = true;
    m_client.Add(shared_from_this());
}

void CHttpTransfer::Abandon() {
    if (m_bWatching) {
        m_pAbort->Unwatch(m_client.Multi());
        m_bWatching = false;
    }
    std::unique_lock lock(m_mutex);
    if (m_bSent && !m_bReleased) {
        End("The request was abandoned");
        lock.unlock();
        m_client.Drop(shared_from_this());
    }
}

size_t CHttpTransfer::OnHeader(char* data, size_t size, size_t count, void* pThis) {
    auto* self = static_cast<CHttpTransfer*>(pThis);
    self->m_qwLastByteTick.store(GetTickCount64(), std::memory_order_relaxed);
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
    std::lock_guard lock(m_mutex);
    AdoptHead();
}

// Under m_mutex.
void CHttpTransfer::AdoptHead() {
    if (m_bHeadersDone) {
        return;
    }
    m_bHeadersDone = true;
    m_bNews = true;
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
    self->m_qwLastByteTick.store(GetTickCount64(), std::memory_order_relaxed);
    if (self->m_bFollowing) {
        return length;  // a redirect's body; read to its end, its connection can be reused
    }
    std::lock_guard lock(self->m_mutex);
    if (self->m_bDone) {
        return 0;  // given up by the reader; libcurl ends the transfer
    }
    self->AdoptHead();
    if (self->BufferedBytes() >= kHoldBytes) {
        // libcurl keeps the piece and hands it over again inside curl_easy_pause(CONT).
        self->m_bPaused = true;
        self->m_bNews = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (self->m_body.capacity() == 0) {
        // One allocation for a whole tile, and below the size whose release makes the
        // allocator consolidate and give memory back to the system.
        self->m_body.reserve(kFirstBodyBytes);
    }
    self->m_body.insert(self->m_body.end(), data, data + length);
    if (self->BufferedBytes() >= kWakeBytes) {
        self->m_bNews = true;
    }
    return length;
}

int CHttpTransfer::OnRequestReady(void* pThis, char*, char*, int, int) {
    auto* self = static_cast<CHttpTransfer*>(pThis);
    self->m_qwLastByteTick.store(GetTickCount64(), std::memory_order_relaxed);
    self->m_bRequestSent.store(true, std::memory_order_release);
    return CURL_PREREQFUNC_OK;
}

void CHttpTransfer::WaitForHeaders() {
    std::unique_lock lock(m_mutex);
    WaitUntil(lock, [this] { return m_bHeadersDone; });
    if (m_bHeadersDone) {
        return;  // a failure after the headers belongs to the body and shows when it is read
    }
    ThrowFailure();
}

size_t CHttpTransfer::Read(char* buffer, size_t maxBytes) {
    if (maxBytes == 0) {
        return 0;
    }
    std::unique_lock lock(m_mutex);
    WaitUntil(lock, [this] { return BufferedBytes() > 0; });
    const size_t count = std::min(maxBytes, BufferedBytes());
    if (count > 0) {
        std::memcpy(buffer, m_body.data() + m_nBodyOffset, count);
        m_nBodyOffset += count;
        if (m_nBodyOffset == m_body.size()) {
            m_body.clear();  // keeps its capacity for the rest of the body
            m_nBodyOffset = 0;
        }
        return count;
    }
    if (!m_strFailure.empty()) {
        ThrowFailure();
    }
    return 0;
}

// Under lock. Asks for a paused body when the buffer ran dry, then waits for the transfer
// thread to satisfy the wish or to end the transfer.
template <class TIsSatisfied>
void CHttpTransfer::WaitUntil(std::unique_lock<std::mutex>& lock, TIsSatisfied isSatisfied) {
    const uint64_t waitStart = GetTickCount64();
    for (;;) {
        if (m_bDone || isSatisfied()) {
            return;
        }
        if (IsAborted()) {
            EndAndDrop("The transfer was aborted");
            return;
        }
        if (m_bPaused && !m_bResumeAsked && BufferedBytes() == 0) {
            m_bResumeAsked = true;
            m_client.Resume(shared_from_this());
        }
        uint64_t sliceMs = kWaitSliceMs;
        if (m_bRequestSent.load(std::memory_order_acquire)) {
            const uint64_t lastByte = m_qwLastByteTick.load(std::memory_order_relaxed);
            const uint64_t idleMs = GetTickCount64() - std::max(lastByte, waitStart);
            const uint64_t limitMs = m_dwIdleTimeoutMs;
            if (idleMs >= limitMs) {
                EndAndDrop("The operation timed out: no data received for " +
                           std::to_string(limitMs) + " ms");
                return;
            }
            sliceMs = std::min(sliceMs, limitMs - idleMs);
        }
        m_changed.wait_for(lock, std::chrono::milliseconds(sliceMs));
    }
}

// Under m_mutex. Ends the transfer from the requesting side; the transfer thread lets go of it.
void CHttpTransfer::EndAndDrop(const std::string& failure) {
    End(failure);
    Discard();
    m_client.Drop(shared_from_this());
}

// Under m_mutex: a transfer given up from this side hands out nothing more.
void CHttpTransfer::Discard() {
    m_body.clear();
    m_nBodyOffset = 0;
}

// Under m_mutex: the transfer has ended; once the bytes that did arrive are read, every later
// read fails with the failure (if any).
void CHttpTransfer::End(const std::string& failure) {
    if (m_bDone) {
        return;
    }
    m_bDone = true;
    m_strFailure = failure;
    // The transfer thread wakes the reader once it has let go of the handle (TakeBackHandle):
    // a reader woken before would ask it to drop the transfer for nothing.
}

bool CHttpTransfer::Enter(CURLM* pMulti) {
    const CURLMcode added = curl_multi_add_handle(pMulti, m_pEasy);
    if (added != CURLM_OK) {
        std::lock_guard lock(m_mutex);
        End(curl_multi_strerror(added));
        return false;
    }
    m_bInMulti = true;
    return true;
}

bool CHttpTransfer::OnFinished(CURLcode result, CURLM* pMulti) {
    if (result == CURLE_OK && m_bFollowing) {
        return FollowRedirect(pMulti);  // a hop that may not go has ended the transfer
    }
    std::lock_guard lock(m_mutex);
    if (result == CURLE_OK) {
        AdoptHead();  // finished without a body: the last response is the final one
        End({});
    } else {
        if (ProxyAskedForCredentials()) {
            m_eFailure = EHttpFailure::ProxyCredentials;
            End("proxy status 407: " + std::string(kProxyWantsCredentials));
        } else {
            End(TransferFailureText(result, m_szError));
        }
    }
    return false;
}

// An https request's tunnel refused by the proxy: no status of the server ever came.
bool CHttpTransfer::ProxyAskedForCredentials() const {
    long nConnectCode = 0;
    curl_easy_getinfo(m_pEasy, CURLINFO_HTTP_CONNECTCODE, &nConnectCode);
    return nConnectCode == 407;
}

bool CHttpTransfer::FailIfAborted() {
    if (!IsAborted()) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    End("The transfer was aborted");
    Discard();
    return true;
}

bool CHttpTransfer::ResumeBody() {
    {
        std::lock_guard lock(m_mutex);
        m_bResumeAsked = false;
        if (!m_bPaused || m_bDone) {
            return true;
        }
        m_bPaused = false;
    }
    // The held piece arrives inside this call, in OnBody, which takes the lock itself.
    const CURLcode resumed = curl_easy_pause(m_pEasy, CURLPAUSE_CONT);
    if (resumed != CURLE_OK) {
        std::lock_guard lock(m_mutex);
        End(curl_easy_strerror(resumed));
        return false;
    }
    return true;
}

void CHttpTransfer::Publish() {
    std::lock_guard lock(m_mutex);
    if (m_bNews) {
        m_bNews = false;
        m_changed.notify_all();
    }
}

CURL* CHttpTransfer::TakeBackHandle(CURLM* pMulti) {
    if (m_bInMulti) {
        curl_multi_remove_handle(pMulti, m_pEasy);
        m_bInMulti = false;
    }
    std::lock_guard lock(m_mutex);
    m_bReleased = true;
    End("The request was abandoned");  // no-op for a transfer that ended before
    m_changed.notify_all();
    CURL* pEasy = m_pEasy;
    m_pEasy = nullptr;
    return pEasy;
}

// The same handle, with its options, goes out again to the redirect's target, which libcurl
// resolved against the URL it came from. False when the hop may not go: the transfer failed.
bool CHttpTransfer::FollowRedirect(CURLM* pMulti) {
    char* pszTarget = nullptr;
    curl_easy_getinfo(m_pEasy, CURLINFO_REDIRECT_URL, &pszTarget);
    const std::string target = pszTarget != nullptr ? pszTarget : "";
    std::string failure;
    if (target.empty()) {
        failure = "The redirect's Location is not a usable URL";
    } else if (++m_nRedirects > kMaxRedirects) {
        failure = "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed";
    } else if (const std::string scheme = UrlScheme(target); !IsFetchableScheme(scheme)) {
        failure = "Protocol \"" + scheme + "\" not supported or disabled in libcurl";
    } else if (const CResult<CUrl> parsed = ParseUrl(target); !parsed) {
        // A hop is checked as a user's URL is: no user name, no control character, a sound host.
        failure = "The redirect's Location is not a usable URL: " + parsed.Reason();
    }
    if (failure.empty()) {
        curl_multi_remove_handle(pMulti, m_pEasy);
        m_bInMulti = false;
        m_szError[0] = '\0';
        m_head = CResponseHead{};
        m_bFollowing = false;
        // The next hop may have to connect first: the connect time-out's turn.
        m_bRequestSent.store(false, std::memory_order_release);
        CURLcode rc = curl_easy_setopt(m_pEasy, CURLOPT_URL, target.c_str());
        if (rc == CURLE_OK) {
            rc = curl_easy_setopt(m_pEasy, CURLOPT_PIPEWAIT, WaitsForMultiplexing(target));
        }
        if (rc != CURLE_OK) {
            failure = curl_easy_strerror(rc);
        } else if (!Enter(pMulti)) {
            return false;
        }
    }
    if (!failure.empty()) {
        std::lock_guard lock(m_mutex);
        End(failure);
        return false;
    }
    return true;
}

void CHttpTransfer::ThrowFailure() const {
    throw CHttpException(m_strFailure, m_eFailure);
}
