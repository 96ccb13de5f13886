#include "http/HttpException.h"

namespace {

constexpr size_t kMaxMessageLength = 1023;

// Cuts at a character's first byte, so that the message stays valid UTF-8.
std::string Shortened(std::string text) {
    if (text.size() <= kMaxMessageLength) {
        return text;
    }
    size_t nEnd = kMaxMessageLength;
    while (nEnd > 0 && (static_cast<unsigned char>(text[nEnd]) & 0xC0) == 0x80) {
        --nEnd;
    }
    text.resize(nEnd);
    return text;
}

}  // namespace

CHttpException::CHttpException(std::string message, EHttpFailure eKind)
    : m_strMessage(Shortened(std::move(message))), m_eKind(eKind) {}
