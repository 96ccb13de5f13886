/*
 * Converts by hand between UTF-32 code points held in wchar_t and UTF-8 bytes, replacing anything
 * invalid with U+FFFD in both directions. Paths are built from and read as their raw native bytes,
 * and wide text passes through these two conversions.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsValidCodePoint(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void AppendUtf8(std::string& out, char32_t c) {
    if (!IsValidCodePoint(c)) {
        c = kReplacement;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Worked example: U+00E9 becomes 0xC3 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the sequence a lead byte announces, 0 for a byte that cannot lead.
int SequenceLength(uint8_t lead) {
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    // Leads from 0xF5 upward would decode to values above U+10FFFF.
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        // Goes through the unsigned type, so a negative wchar_t becomes a value above U+10FFFF and
        // is replaced.
        AppendUtf8(out, static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(w)));
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t lead = static_cast<uint8_t>(bytes[i]);
        const int len = SequenceLength(lead);
        if (len == 0 || i + len > bytes.size()) {
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and 0x07
        // for 4.
        char32_t c = len == 1 ? lead : (lead & (0x7F >> len));
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const uint8_t b = static_cast<uint8_t>(bytes[i + k]);
            ok = ok && (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
        if (!ok || c < minimum[len] || !IsValidCodePoint(c)) {
            out += static_cast<wchar_t>(kReplacement);
            // Moves on by one byte only, so the next byte is tried as a lead; each stray
            // continuation byte then gives its own U+FFFD.
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    // Any replacement changes the bytes and makes the comparison fail.
    return WideToUtf8(Utf8ToWide(bytes)) == bytes;
}

std::filesystem::path PathOfUtf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::filesystem::path PathOfWide(std::wstring_view text) {
    return std::filesystem::path(WideToUtf8(text));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
    // On POSIX, native() is the path's byte string, returned as it is.
    return path.native();
}

std::wstring WideOfPath(const std::filesystem::path& path) {
    return Utf8ToWide(path.native());
}
