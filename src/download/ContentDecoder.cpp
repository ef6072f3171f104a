#include "ContentDecoder.h"
#include <QByteArray>
#include <zlib.h>

namespace vantrel {

namespace {

// Decoded bytes handed on at once.
constexpr uInt kRun = 64 * 1024;

// Whether two bytes open a zlib stream (RFC 1950): "deflate" in HTTP means
// that wrapper, but some servers send the bare deflate data instead.
bool zlibHeader(unsigned char first, unsigned char second)
{
    return (first & 0x0f) == Z_DEFLATED && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

} // namespace

struct ContentDecoder::Stream {
    z_stream z{};
    bool open = false;
    QByteArray head; // the first byte of a deflate body, until its second one tells its wrapper
    unsigned char out[kRun];
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

ContentDecoder::ContentDecoder(Coding coding)
    : m_coding(coding), m_stream(std::make_unique<Stream>())
{
}

ContentDecoder::~ContentDecoder() = default;

ContentDecoder::Result ContentDecoder::begin(QByteArrayView first)
{
    int windowBits = 16 + MAX_WBITS; // gzip's wrapper only
    if (m_coding == Coding::Deflate)
        windowBits = zlibHeader(uchar(first[0]), uchar(first[1])) ? MAX_WBITS : -MAX_WBITS;
    if (inflateInit2(&m_stream->z, windowBits) != Z_OK)
        return Result::Corrupt;
    m_stream->open = true;
    return Result::Going;
}

ContentDecoder::Result ContentDecoder::feed(QByteArrayView coded, const Sink &sink)
{
    Stream &s = *m_stream;
    QByteArray joined;
    if (!s.open) {
        if (coded.isEmpty())
            return Result::Going;
        if (m_coding == Coding::Deflate && s.head.size() + coded.size() < 2) {
            s.head.append(coded);
            return Result::Going;
        }
        joined = s.head + coded.toByteArray();
        s.head.clear();
        coded = joined;
        if (begin(coded) != Result::Going)
            return Result::Corrupt;
    }
    z_stream &z = s.z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(coded.data()));
    z.avail_in = uInt(coded.size());
    for (;;) {
        if (m_ended) {
            if (z.avail_in == 0)
                return Result::Going;
            // More after the end: another gzip member, or bytes that do not belong.
            if (m_coding != Coding::Gzip || inflateReset(&z) != Z_OK)
                return Result::Corrupt;
            m_ended = false;
        }
        z.next_out = s.out;
        z.avail_out = kRun;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const uInt produced = kRun - z.avail_out;
        if (produced > 0
            && !sink(QByteArrayView(reinterpret_cast<const char *>(s.out), qsizetype(produced))))
            return Result::Stopped;
        if (rc == Z_STREAM_END)
            m_ended = true;
        else if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out > 0))
            return Result::Going; // everything taken; the rest is still to come
        else if (rc != Z_OK)
            return Result::Corrupt;
    }
}

} // namespace vantrel
