/*
 * Implements the downloader interface over an HTTP session. OpenUrl reads the whole response into
 * memory through Open. GetMimeType, SaveToFile and ReadToBuffer then work only from the stored
 * response, body and end state, without sending another request. Every public call passes its
 * outcome through Take, which records the failure and turns the outcome into 1 or 0. All fetchers
 * on a thread take their client from a thread-local map keyed by CA file and per-host connection
 * cap.
 */
#include "net/WinInetHttpFecher.h"

#include <map>

#include "http/HttpClient.h"
#include "net/FetchOutcomes.h"
#include "net/MimeType.h"
#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"
#include "platform/Utf8.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace {

// The URL as the HTTP resource reports it: "http://", the server name (no user, no port), a '/'
// unless the object path starts with one, then the object path.
std::wstring ReportedUrl(const std::wstring& url) {
    const size_t schemeEnd = url.find(L"://");
    const size_t hostStart = schemeEnd == std::wstring::npos ? 0 : schemeEnd + 3;
    const size_t pathStart = url.find_first_of(L"/\\?", hostStart);
    std::wstring server = url.substr(
        hostStart, pathStart == std::wstring::npos ? std::wstring::npos : pathStart - hostStart);
    const size_t at = server.rfind(L'@');
    if (at != std::wstring::npos) {
        server.erase(0, at + 1);
    }
    // For a bracketed IPv6 host the ':' search starts at the last ']', so "[::1]:80" loses only
    // ":80". Without brackets the search starts at 0.
    const size_t portColon =
        server.find(L':', server.rfind(L']') == std::wstring::npos ? 0 : server.rfind(L']'));
    if (portColon != std::wstring::npos) {
        server.erase(portColon);
    }
    const std::wstring object =
        pathStart == std::wstring::npos ? std::wstring() : url.substr(pathStart);
    const bool rooted = !object.empty() && (object[0] == L'/' || object[0] == L'\\');
    return L"http://" + server + (rooted ? L"" : L"/") + object;
}

// The adapter's fetchers of a thread share a client per trust and cap, so that the requests of
// a thread reuse its connections; it ends with the thread.
std::shared_ptr<CHttpClient> ClientOfThisThread(const CHttpOptions& options) {
    // operator[] inserts an empty pointer for a new (CA file, cap) pair, and that pointer is
    // filled once below. The map is thread_local, so a client is never handed to a fetcher on
    // another thread.
    thread_local std::map<std::pair<std::string, uint32_t>, std::shared_ptr<CHttpClient>> s_clients;
    std::shared_ptr<CHttpClient>& pClient =
        s_clients[{options.strCaFile, options.nMaxConnectionsPerHost}];
    if (!pClient) {
        pClient = std::make_shared<CHttpClient>(options.strCaFile, options.nMaxConnectionsPerHost);
    }
    return pClient;
}

}  // namespace

CWinInetHttpFecher::CWinInetHttpFecher(const CHttpOptions& options)
    : m_session(options, nullptr, ClientOfThisThread(options)) {}

CWinInetHttpFecher::~CWinInetHttpFecher() = default;

// Overwrites both failure members on every call, so LastFailure always describes the most recent
// call. The result is 1 only when the outcome reports Saved.
int CWinInetHttpFecher::Take(const CFetchOutcome& outcome) {
    m_lastFailure = outcome.failure;
    m_strLastFailure = Utf8ToWide(outcome.strReason);
    return outcome.Saved() ? 1 : 0;
}

int CWinInetHttpFecher::OpenUrl(const std::wstring& url) {
    // openUrl is cleared first and set only when a response was stored. This includes a non-200
    // answer, where the result is 0 but the response is kept.
    openUrl.clear();
    const int nResult = Take(Open(WideToUtf8(url)));
    if (m_response) {
        openUrl = url;
    }
    return nResult;
}

int CWinInetHttpFecher::GetMimeType(CMimeType* pMimeType) {
    // GetMimeType gives 1 even without a Content-Type header. It only logs that case, and Parse
    // then gets an empty type beside the reported URL.
    const CHttpResponse* pResponse = m_response ? &*m_response : nullptr;
    if (pResponse == nullptr || pMimeType == nullptr) {
        return 0;
    }
    const std::wstring contentType = Utf8ToWide(pResponse->strContentType);
    const bool bQueried = pResponse->bHasContentType;
    ThreadLog() << L"GetFileType contenttype: " << contentType << L" ret "
                << static_cast<int32_t>(bQueried ? 1 : 0) << LogEndl;
    if (!bQueried) {
        ThreadLog() << L"CWinInetHttpFecher::GetMimeType Fail!!!!! " << LogEndl;
    }
    pMimeType->Parse(ReportedUrl(openUrl), contentType);
    return 1;
}

int CWinInetHttpFecher::SaveToFile(const std::wstring& path) {
    if (!m_response) {
        return Take(FetchFailure(EFetchFailure::Unsupported, "nothing was opened"));
    }
    // A transfer that ended early is reported before anything is written, so WriteWholeFile only
    // ever receives a complete body.
    if (m_bodyEnd.Failed()) {
        return Take(TransferFailure(m_bodyEnd, WideToUtf8(openUrl)));
    }
    const CPathParts parts(path);
    const std::filesystem::path file = ToNativePath(parts.folder + parts.fileName);
    return Take(WriteWholeFile(file, m_body));
}

int CWinInetHttpFecher::ReadToBuffer(std::vector<uint8_t>& buffer) {
    buffer.clear();
    if (!m_response) {
        return Take(FetchFailure(EFetchFailure::Unsupported, "nothing was opened"));
    }
    // The body is copied even when its transfer failed, so a 0 result can still leave the partial
    // bytes in buffer.
    buffer.assign(m_body.begin(), m_body.end());
    return Take(m_bodyEnd.Failed() ? TransferFailure(m_bodyEnd, WideToUtf8(openUrl))
                                   : CFetchOutcome{});
}

// The whole response is read here: the head for OpenUrl's answer, the body (of any status) for
// SaveToFile and ReadToBuffer, whose failure they report.
CFetchOutcome CWinInetHttpFecher::Open(const std::string& url) {
    // Cleared before the fetch, so a failed Open leaves no earlier response for GetMimeType,
    // SaveToFile or ReadToBuffer.
    m_response.reset();
    m_body.clear();
    m_bodyEnd = {};
    CMemoryBodySink sink(m_body.max_size(), true);
    const CHttpEnd end = m_session.Fetch(url, sink);
    if (end.eState == CHttpEnd::EState::OtherScheme) {
        return UnsupportedUrl(url);
    }
    // With no response head, nothing is stored. Otherwise the head and body are kept whatever the
    // status, and only a 200 counts as success.
    if (!end.bResponded) {
        return TransferFailure(end, url);
    }
    m_response = sink.Response();
    m_body = std::move(sink.Body());
    m_bodyEnd = end;  // its failure is told when the body is asked for
    return m_response->nStatus == 200 ? CFetchOutcome{}
                                      : StatusFailure(*m_response, m_session.Options(), url);
}

int CWinInetHttpFecher::SetHttpProxy(int /*useProxy*/, const std::wstring& /*host*/,
                                     uint16_t /*port*/, const std::wstring& /*user*/,
                                     const std::wstring& /*password*/) {
    if (!m_response) {
        ThreadLog() << L"Set http proxy when Not a http file!!!" << LogEndl;
        return 0;
    }
    return 1;
}

int CWinInetHttpFecher::CheckConnection() {
    return OpenUrl(L"" ORVELLE_CHECK_CONNECTION_URL);
}
