// A response's body kept in memory as the sink of its transfer, up to a bound; fed on the
// client's transfer thread, read by the requesting thread once the transfer has ended.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "http/HttpBodySink.h"

class CMemoryBodySink : public IHttpBodySink {
public:
    // bAnyStatus keeps the body of every final response, not only a 200's.
    CMemoryBodySink(size_t nMaxBytes, bool bAnyStatus)
        : m_nMaxBytes(nMaxBytes), m_bAnyStatus(bAnyStatus) {}

    bool OnResponse(const CHttpResponse& response) override {
        m_response = response;
        return m_bAnyStatus || response.nStatus == 200;
    }
    bool OnBody(const char* data, size_t size) override {
        if (size > m_nMaxBytes - m_body.size()) {
            m_bTooLong = true;
            return false;
        }
        m_body.append(data, size);
        return true;
    }
    void OnEnd(bool /*bWhole*/) override {}

    // The final response; none when the transfer ended before it.
    const std::optional<CHttpResponse>& Response() const { return m_response; }
    // The body was longer than the bound: what is kept is only its start.
    bool IsTooLong() const { return m_bTooLong; }
    std::string& Body() { return m_body; }

private:
    const size_t m_nMaxBytes;
    const bool m_bAnyStatus;
    std::optional<CHttpResponse> m_response;
    std::string m_body;
    bool m_bTooLong = false;
};
