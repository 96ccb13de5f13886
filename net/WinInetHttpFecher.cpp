#include "net/WinInetHttpFecher.h"

#include "net/MimeType.h"
#include "platform/FileSystem.h"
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

}  // namespace

CWinInetHttpFecher::CWinInetHttpFecher(const CHttpOptions& options) : m_fetcher(options) {}

CWinInetHttpFecher::~CWinInetHttpFecher() = default;

int CWinInetHttpFecher::Take(const CFetchOutcome& outcome) {
    m_lastFailure = outcome.failure;
    m_strLastFailure = Utf8ToWide(outcome.strReason);
    return outcome.Saved() ? 1 : 0;
}

int CWinInetHttpFecher::OpenUrl(const std::wstring& url) {
    openUrl.clear();
    const int nResult = Take(m_fetcher.Open(WideToUtf8(url)));
    if (m_fetcher.OpenResponse() != nullptr) {
        openUrl = url;
    }
    return nResult;
}

int CWinInetHttpFecher::GetMimeType(CMimeType* pMimeType) {
    const CHttpResponse* pResponse = m_fetcher.OpenResponse();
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
    const CPathParts parts(path);
    return Take(m_fetcher.SaveBody(ToNativePath(parts.folder + parts.fileName)));
}

int CWinInetHttpFecher::ReadToBuffer(std::vector<uint8_t>& buffer) {
    buffer.clear();
    std::string body;
    const int nResult = Take(m_fetcher.ReadBody(body, body.max_size()));
    buffer.assign(body.begin(), body.end());
    return nResult;
}

int CWinInetHttpFecher::SetHttpProxy(int /*useProxy*/, const std::wstring& /*host*/,
                                     uint16_t /*port*/, const std::wstring& /*user*/,
                                     const std::wstring& /*password*/) {
    if (m_fetcher.OpenResponse() == nullptr) {
        ThreadLog() << L"Set http proxy when Not a http file!!!" << LogEndl;
        return 0;
    }
    return 1;
}

int CWinInetHttpFecher::CheckConnection() {
    return OpenUrl(L"" ORVELLE_CHECK_CONNECTION_URL);
}
