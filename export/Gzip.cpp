#include "export/Gzip.h"

#include <zlib.h>

namespace {

// zlib's window bits for its largest window, plus 16 for the gzip wrapper instead of zlib's.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
constexpr size_t kInflateStep = 64 * 1024;

Bytef* InputOf(std::string_view bytes) {
    // zlib's next_in is not const in its interface but is only read.
    return reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
}

}  // namespace

std::string GzipBytes(std::string_view bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = InputOf(bytes);
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // deflateBound leaves room for the whole member, so one call finishes it.
    const int nResult = deflate(&stream, Z_FINISH);
    out.resize(nResult == Z_STREAM_END ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
}

std::optional<std::string> GunzipBytes(std::string_view bytes, size_t nLimit) {
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = InputOf(bytes);
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    int nResult = Z_OK;
    while (nResult == Z_OK && out.size() <= nLimit) {
        const size_t nHave = out.size();
        out.resize(nHave + kInflateStep);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + nHave);
        stream.avail_out = static_cast<uInt>(kInflateStep);
        nResult = inflate(&stream, Z_NO_FLUSH);
        out.resize(nHave + kInflateStep - stream.avail_out);
    }
    inflateEnd(&stream);
    // Bytes after the member would be a second member or damage; neither is a directory.
    if (nResult != Z_STREAM_END || out.size() > nLimit || stream.avail_in != 0) {
        return std::nullopt;
    }
    return out;
}
