/*
 * Judges a streamed body while keeping only bounded pieces of it: the head, the start while it may
 * be XML, the tail, and a byte count. IsRefused rejects early on signature prefixes alone. Finish
 * detects the format from the head, then checks the tail for the format's end marker, or for WebP
 * compares the declared length with the count. A body that is no image gets a reason quoting its
 * content type and start, or the text of a service exception report.
 */
#include "net/TileBodyCheck.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "net/ImageFormat.h"

namespace {

constexpr size_t kQuotedBytes = 32;
constexpr size_t kQuotedMessage = 300;  // of an exception report's text
constexpr const char* kEllipsis = "\xe2\x80\xa6";

// Whether text starts as pattern does, as far as text goes.
bool MayStartAs(std::string_view text, std::string_view pattern) {
    // Only as many bytes as text has are compared, so an empty text matches any pattern and a
    // short head is not refused before more arrives.
    const size_t n = std::min(text.size(), pattern.size());
    return text.substr(0, n) == pattern.substr(0, n);
}

bool MayBeWebp(std::string_view head) {
    // The RIFF size field at bytes 4 to 7 is skipped; with 8 bytes or fewer, only the RIFF prefix
    // can be checked.
    return MayStartAs(head, kRiffTag) && (head.size() <= 8 || MayStartAs(head.substr(8), kWebpTag));
}

bool MayBeGif(std::string_view head) {
    return MayStartAs(head, kGif87Signature) || MayStartAs(head, kGif89Signature);
}

uint64_t WebpLength(std::string_view head) {
    uint64_t nSize = 0;
    // Reads a little-endian 32-bit value at bytes 4 to 7, so the head must hold 8 bytes. The RIFF
    // size excludes the 8-byte header: bytes 0x24 0 0 0 give 36 + 8 = 44.
    for (size_t i = 0; i < 4; ++i) {
        nSize |= static_cast<uint64_t>(static_cast<unsigned char>(head[4 + i])) << (8 * i);
    }
    return nSize + 8;
}

// The body's first bytes as one line of text: up to its first line break, control and other
// bytes outside printable ASCII as \xNN, so that a binary or hostile body cannot upset a log
// or a terminal.
std::string Quoted(std::string_view head, uint64_t nBytes, size_t nLimit = kQuotedBytes) {
    std::string text;
    size_t i = 0;
    for (; i < head.size() && i < nLimit && head[i] != '\n' && head[i] != '\r'; ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        // The backslash is escaped too, so a literal "\x41" in the body cannot be mistaken for an
        // escape; a zero byte shows as \x00.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    // The mark is added whenever fewer than nBytes were shown. For example, a 1000-byte body whose
    // 40-byte head is quoted to 32 gets it.
    if (i < nBytes) {
        text += kEllipsis;
    }
    return text;
}

// Whether the body's start may be XML: '<' after any white space.
bool MayBeXml(std::string_view head) {
    const size_t nFirst = head.find_first_not_of(" \t\r\n");
    // An empty or all-blank head still counts as possible XML, so a first chunk of blanks does not
    // stop the gathering.
    return nFirst == std::string_view::npos || head[nFirst] == '<';
}

// The text of the first element named one of these in an XML body, entities of the five kinds
// read and white space runs made one space; empty when none is there.
std::string ElementText(std::string_view xml, std::initializer_list<std::string_view> names) {
    // Names are tried in order, and the first one whose element has non-empty text wins.
    for (const std::string_view name : names) {
        const std::string open = "<" + std::string(name);
        size_t nOpen = xml.find(open);
        // "<ServiceException" is also the start of "<ServiceExceptionReport".
        while (nOpen != std::string_view::npos && nOpen + open.size() < xml.size() &&
               std::string_view(" \t\r\n>/").find(xml[nOpen + open.size()]) ==
                   std::string_view::npos) {
            nOpen = xml.find(open, nOpen + 1);
        }
        if (nOpen == std::string_view::npos) {
            continue;
        }
        const size_t nStart = xml.find('>', nOpen);
        const size_t nEnd = nStart == std::string_view::npos ? nStart : xml.find('<', nStart);
        // A self-closing element has no text. When no '<' follows, nEnd is npos and the rest of
        // the kept XML is taken.
        if (nStart == std::string_view::npos || xml[nStart - 1] == '/') {
            continue;
        }
        std::string_view raw = xml.substr(nStart + 1, nEnd - nStart - 1);
        static const std::pair<std::string_view, char> kEntities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        std::string text;
        // Entities are decoded, and runs of white space become one space, with leading ones
        // dropped. For example, "  a&amp;\n b " gives "a& b" after the trailing space is trimmed
        // below.
        while (!raw.empty()) {
            const auto* pEntity =
                std::find_if(std::begin(kEntities), std::end(kEntities),
                             [&](const auto& entity) { return raw.starts_with(entity.first); });
            const char c = pEntity != std::end(kEntities) ? pEntity->second : raw.front();
            raw.remove_prefix(pEntity != std::end(kEntities) ? pEntity->first.size() : 1);
            const bool bSpace = c == ' ' || c == '\t' || c == '\r' || c == '\n';
            if (bSpace && (text.empty() || text.back() == ' ')) {
                continue;
            }
            text += bSpace ? ' ' : c;
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        if (!text.empty()) {
            return text;
        }
    }
    return {};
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
        // The head stops at kHeadBytes however the body is split into chunks.
        m_strHead.append(bytes.substr(0, kHeadBytes - m_strHead.size()));
    }
    // Tested on the head after this chunk, so once the head starts with something other than '<',
    // no more is kept.
    if (m_strXml.size() < kXmlBytes && MayBeXml(m_strHead)) {
        m_strXml.append(bytes.substr(0, kXmlBytes - m_strXml.size()));
    }
    // Keeps the last kTailBytes across chunks: after chunks of 5 and then 6 bytes, the 11 kept
    // bytes are cut back to the last 8.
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
    // An empty head is not refused yet, because no bytes have arrived.
    return !head.empty() && !MayStartAs(head, kPngSignature) && !MayStartAs(head, kJpegStart) &&
           !MayBeWebp(head) && !MayBeGif(head);
}

CTileBodyCheck::CVerdict CTileBodyCheck::Finish(const std::string& strContentType) const {
    // m_nBytes includes bytes given to Skip, so a file checked by its two ends is not taken for
    // empty.
    if (m_nBytes == 0) {
        return Refused("empty body");
    }
    const std::string_view tail = m_strTail;
    const std::optional<EImageFormat> eFormat = DetectImageFormat(m_strHead);
    if (!eFormat) {
        // A map service (WMS, WMTS) answers a bad request with a report whose text says why.
        if (m_strXml.find("ExceptionReport") != std::string::npos) {
            const std::string text =
                ElementText(m_strXml, {"ServiceException", "ows:ExceptionText", "ExceptionText"});
            return Refused("service exception: " +
                           (text.empty() ? std::string("(no text)")
                                         : Quoted(text, text.size(), kQuotedMessage)));
        }
        // The content type is quoted with its own length, so the mark appears only when it is cut
        // at kQuotedBytes.
        const std::string type = strContentType.empty() ? "no content type" : strContentType;
        return Refused("not an image: " + Quoted(type, type.size()) + ", " +
                       std::to_string(m_nBytes) + " bytes: " + Quoted(m_strHead, m_nBytes));
    }
    switch (*eFormat) {
        case EImageFormat::Png:
            // Only the last kTailBytes are held, and the end markers are compared against them.
            return tail.ends_with(kPngEnd) ? Whole() : Refused("cut PNG (no IEND)", true);
        case EImageFormat::Jpeg:
            return tail.ends_with(kJpegEnd) ? Whole() : Refused("cut JPEG (no end marker)", true);
        case EImageFormat::Gif:
            return tail.ends_with(kGifTrailer) ? Whole() : Refused("cut GIF (no trailer)", true);
        case EImageFormat::Webp: {
            const uint64_t nLength = WebpLength(m_strHead);
            // The length must match exactly. A longer body is refused with bCut false, since
            // asking again would not change it.
            if (nLength == m_nBytes) {
                return Whole();
            }
            const std::string counts =
                std::to_string(m_nBytes) + " of " + std::to_string(nLength) + " bytes";
            return nLength > m_nBytes ? Refused("cut WebP (" + counts + ")", true)
                                      : Refused("WebP of the wrong length (" + counts + ")");
        }
    }
    // Reached only for a format value outside the cases above.
    return Refused("unknown image format");
}
