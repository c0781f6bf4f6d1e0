/*
 * Compresses test bodies in one go with zlib, Brotli and Zstandard. Each function returns the
 * whole encoded string, or an empty one when its library reports a failure, so callers can tell
 * failure by emptiness.
 */
#include "content_encoders.h"

#include <cstdint>
#include <vector>

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

std::string zlibEncode(std::string_view data, int windowBits, int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::vector<unsigned char> buf(256 * 1024);
    int r = Z_OK;
    do {
        z.next_out = buf.data();
        z.avail_out = static_cast<uInt>(buf.size());
        r = deflate(&z, Z_FINISH);
        // avail_out is the space left over, so the difference is what this pass produced. Z_OK
        // means that more output is waiting, Z_STREAM_END that the stream is complete.
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
    } while (r == Z_OK);
    deflateEnd(&z);
    return r == Z_STREAM_END ? out : std::string();
}

std::string gzipEncode(std::string_view data)
{
    return zlibEncode(data, 16 + 15);
}

std::string brotliEncode(std::string_view data, int quality, int windowLog)
{
    // Zero means that no bound could be computed. The variable goes in as the buffer's capacity
    // and comes back as the encoded length.
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0)
        size = data.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(quality, windowLog, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return {};
    out.resize(size);
    return out;
}

std::string zstdEncode(std::string_view data, int level)
{
    // The bound covers the worst case, so one call is enough and the string only needs shrinking.
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
    if (ZSTD_isError(n))
        return {};
    out.resize(n);
    return out;
}
