// How the HTTP client reports a failed request: one exception type carrying the library's text
// for the failure. A leaf: every part of the client and its callers may include it.
#pragma once

#include <exception>
#include <string>

// What a caller may decide on beside the words: callers test the kind, never the message.
enum class EHttpFailure {
    Other,
    ProxyCredentials,  // the proxy answered 407: the request needs its user name and password
};

// A failed request (name resolution, connection, redirect, time-out, broken body, abort). The
// message is the library's text for the failure in UTF-8, at most 1023 bytes.
class CHttpException : public std::exception {
public:
    explicit CHttpException(std::string message, EHttpFailure eKind = EHttpFailure::Other);
    const std::string& Message() const { return m_strMessage; }
    EHttpFailure Kind() const { return m_eKind; }
    const char* what() const noexcept override { return m_strMessage.c_str(); }

private:
    std::string m_strMessage;
    EHttpFailure m_eKind;
};

// The start of a failed request's message when the server's certificate or host name could not
// be verified; the library's own words follow.
inline constexpr const char* kCertificateNotVerified =
    "The server's certificate could not be verified: ";
