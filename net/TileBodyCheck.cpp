#include "net/TileBodyCheck.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "net/ImageFormat.h"

namespace {

constexpr size_t kQuotedBytes = 32;
constexpr const char* kEllipsis = "\xe2\x80\xa6";

// Whether text starts as pattern does, as far as text goes.
bool MayStartAs(std::string_view text, std::string_view pattern) {
    const size_t n = std::min(text.size(), pattern.size());
    return text.substr(0, n) == pattern.substr(0, n);
}

bool MayBeWebp(std::string_view head) {
    return MayStartAs(head, kRiffTag) && (head.size() <= 8 || MayStartAs(head.substr(8), kWebpTag));
}

bool MayBeGif(std::string_view head) {
    return MayStartAs(head, kGif87Signature) || MayStartAs(head, kGif89Signature);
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
    const std::optional<EImageFormat> eFormat = DetectImageFormat(m_strHead);
    if (!eFormat) {
        const std::string type = strContentType.empty() ? "no content type" : strContentType;
        return Refused("not an image: " + Quoted(type, type.size()) + ", " +
                       std::to_string(m_nBytes) + " bytes: " + Quoted(m_strHead, m_nBytes));
    }
    switch (*eFormat) {
        case EImageFormat::Png:
            return tail.ends_with(kPngEnd) ? Whole() : Refused("cut PNG (no IEND)", true);
        case EImageFormat::Jpeg:
            return tail.ends_with(kJpegEnd) ? Whole() : Refused("cut JPEG (no end marker)", true);
        case EImageFormat::Gif:
            return tail.ends_with(kGifTrailer) ? Whole() : Refused("cut GIF (no trailer)", true);
        case EImageFormat::Webp: {
            const uint64_t nLength = WebpLength(m_strHead);
            if (nLength == m_nBytes) {
                return Whole();
            }
            const std::string counts =
                std::to_string(m_nBytes) + " of " + std::to_string(nLength) + " bytes";
            return nLength > m_nBytes ? Refused("cut WebP (" + counts + ")", true)
                                      : Refused("WebP of the wrong length (" + counts + ")");
        }
    }
    return Refused("unknown image format");
}
