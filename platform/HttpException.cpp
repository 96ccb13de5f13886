/*
 * Cuts the message to 1023 wide characters and keeps a UTF-8 copy for what().
 */
#include "platform/HttpException.h"

#include "platform/Utf8.h"

namespace {

constexpr size_t kMaxMessageLength = 1023;

}  // namespace

CHttpException::CHttpException(const std::wstring& message)
    : m_strMessage(message.substr(0, kMaxMessageLength)), m_strWhat(WideToUtf8(m_strMessage)) {}
