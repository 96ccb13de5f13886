// How the HTTP session reports a failed request: one exception type carrying the library's text
// for the failure. A leaf: every part of the session and its callers may include it.
#pragma once

#include <exception>
#include <string>

// A failed request (name resolution, connection, redirect, time-out, broken body, abort). The
// message is the library's text for the failure, at most 1023 characters.
class CHttpException : public std::exception {
public:
    explicit CHttpException(const std::wstring& message);
    const std::wstring& Message() const { return m_strMessage; }
    const char* what() const noexcept override { return m_strWhat.c_str(); }

private:
    std::wstring m_strMessage;
    std::string m_strWhat;  // UTF-8 form of m_strMessage
};

// The start of a failed request's message when the server's certificate or host name could not
// be verified; the library's own words follow.
inline constexpr const wchar_t* kCertificateNotVerified =
    L"The server's certificate could not be verified: ";
