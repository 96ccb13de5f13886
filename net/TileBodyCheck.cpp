#include "net/TileBodyCheck.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

enum class EFormat { Unknown, Png, Jpeg, Webp, Gif };

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view kPngEnd{"IEND\xae\x42\x60\x82", 8};
constexpr std::string_view kJpegStart{"\xff\xd8\xff", 3};
constexpr std::string_view kJpegEnd{"\xff\xd9", 2};
constexpr size_t kWebpHeaderBytes = 12;  // "RIFF", the size after these 8 bytes, "WEBP"
constexpr size_t kQuotedBytes = 32;
constexpr const char* kEllipsis = "\xe2\x80\xa6";

// Whether text starts as pattern does, as far as text goes.
bool MayStartAs(std::string_view text, std::string_view pattern) {
    const size_t n = std::min(text.size(), pattern.size());
    return text.substr(0, n) == pattern.substr(0, n);
}

bool MayBeWebp(std::string_view head) {
    return MayStartAs(head, "RIFF") && (head.size() <= 8 || MayStartAs(head.substr(8), "WEBP"));
}

bool MayBeGif(std::string_view head) {
    return MayStartAs(head, "GIF87a") || MayStartAs(head, "GIF89a");
}

EFormat FormatOf(std::string_view head) {
    if (head.starts_with(kPngSignature)) {
        return EFormat::Png;
    }
    if (head.starts_with(kJpegStart)) {
        return EFormat::Jpeg;
    }
    if (head.size() >= kWebpHeaderBytes && MayBeWebp(head)) {
        return EFormat::Webp;
    }
    if (head.size() >= 6 && MayBeGif(head)) {
        return EFormat::Gif;
    }
    return EFormat::Unknown;
}

uint64_t WebpLength(std::string_view head) {
    uint64_t nSize = 0;
    for (size_t i = 0; i < 4; ++i) {
        nSize |= static_cast<uint64_t>(static_cast<unsigned char>(head[4 + i])) << (8 * i);
    }
    return nSize + 8;
}

// The body's first bytes as one line of text: up to its first line break, control and other
// bytes outside printable ASCII as \xNN, so that a binary or hostile body cannot upset a log
// or a terminal.
std::string Quoted(std::string_view head, uint64_t nBytes) {
    std::string text;
    size_t i = 0;
    for (; i < head.size() && i < kQuotedBytes && head[i] != '\n' && head[i] != '\r'; ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    if (i < nBytes) {
        text += kEllipsis;
    }
    return text;
}

CTileBodyCheck::CVerdict Whole() {
    return {true, false, {}};
}

CTileBodyCheck::CVerdict Refused(std::string strReason, bool bCut = false) {
    return {false, bCut, std::move(strReason)};
}

}  // namespace

void CTileBodyCheck::Feed(const char* data, size_t size) {
    const std::string_view bytes(data, size);
    if (m_strHead.size() < kHeadBytes) {
        m_strHead.append(bytes.substr(0, kHeadBytes - m_strHead.size()));
    }
    if (bytes.size() >= kTailBytes) {
        m_strTail.assign(bytes.substr(bytes.size() - kTailBytes));
    } else {
        m_strTail.append(bytes);
        if (m_strTail.size() > kTailBytes) {
            m_strTail.erase(0, m_strTail.size() - kTailBytes);
        }
    }
    m_nBytes += size;
}

bool CTileBodyCheck::IsRefused() const {
    const std::string_view head = m_strHead;
    return !head.empty() && !MayStartAs(head, kPngSignature) && !MayStartAs(head, kJpegStart) &&
           !MayBeWebp(head) && !MayBeGif(head);
}

CTileBodyCheck::CVerdict CTileBodyCheck::Finish(const std::string& strContentType) const {
    if (m_nBytes == 0) {
        return Refused("empty body");
    }
    const std::string_view tail = m_strTail;
    switch (FormatOf(m_strHead)) {
        case EFormat::Png:
            return tail.ends_with(kPngEnd) ? Whole() : Refused("cut PNG (no IEND)", true);
        case EFormat::Jpeg:
            return tail.ends_with(kJpegEnd) ? Whole() : Refused("cut JPEG (no end marker)", true);
        case EFormat::Gif:
            return tail.ends_with(";") ? Whole() : Refused("cut GIF (no trailer)", true);
        case EFormat::Webp: {
            const uint64_t nLength = WebpLength(m_strHead);
            if (nLength == m_nBytes) {
                return Whole();
            }
            const std::string counts =
                std::to_string(m_nBytes) + " of " + std::to_string(nLength) + " bytes";
            return nLength > m_nBytes ? Refused("cut WebP (" + counts + ")", true)
                                      : Refused("WebP of the wrong length (" + counts + ")");
        }
        case EFormat::Unknown:
            break;
    }
    const std::string type = strContentType.empty() ? "no content type" : strContentType;
    return Refused("not an image: " + Quoted(type, type.size()) + ", " + std::to_string(m_nBytes) +
                   " bytes: " + Quoted(m_strHead, m_nBytes));
}
