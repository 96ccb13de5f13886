// Whether a tile's body is a whole image, judged as it streams in: the first bytes tell the
// format (PNG, JPEG, WebP, GIF), the last ones whether it is whole, so the body is never read
// twice. Servers answer errors with status 200 too (an HTML page, an XML exception, an empty
// or compressed body); those must not be saved as tiles. Used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CTileBodyCheck {
public:
    // What the whole body turned out to be.
    struct CVerdict {
        bool bImage = false;    // a whole image: save it
        bool bCut = false;      // an image that ends too soon: worth asking again
        std::string strReason;  // why it is not saved ("empty body", "cut PNG (no IEND)")
    };

    // The next bytes of the body.
    void Feed(const char* data, size_t size);

    // Bytes of the body's middle that were not read (a saved file judged by its two ends): they
    // count for its length only. Goes between the Feed of the head and that of the tail.
    void Skip(uint64_t nBytes) { m_nBytes += nBytes; }

    // The first bytes already rule out every image format: the rest need not be kept.
    bool IsRefused() const;

    // The verdict on the body fed so far, as a whole; strContentType is the response's.
    CVerdict Finish(const std::string& strContentType) const;

private:
    static constexpr size_t kHeadBytes = 40;  // enough to tell formats and quote the start
    static constexpr size_t kTailBytes = 8;   // PNG's IEND chunk without its length
    // An XML body is kept this far, for the text of a map service's exception report.
    static constexpr size_t kXmlBytes = 4096;

    std::string m_strHead;
    std::string m_strXml;  // the body's start while it may be XML
    std::string m_strTail;
    uint64_t m_nBytes = 0;
};
