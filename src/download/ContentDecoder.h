#pragma once
#include <QByteArrayView>
#include <functional>
#include <memory>

namespace vantrel {

// Undoes the content coding of an answer as its pieces arrive, and knows
// whether the coded stream reached its own end: a gzip or deflate stream
// carries its end in itself, so an answer cut inside it is told from a
// whole one even when the connection closed cleanly around the cut.
class ContentDecoder {
public:
    enum class Coding { Gzip, Deflate };
    explicit ContentDecoder(Coding coding);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    // Receives the decoded bytes of a piece, in runs; returns false to stop.
    using Sink = std::function<bool(QByteArrayView decoded)>;
    enum class Result { Going, Stopped, Corrupt };
    // Decodes one piece of the coded body. Bytes after the end of a gzip
    // stream start another member (a gzip file may be several); anything
    // else that does not decode is Corrupt.
    Result feed(QByteArrayView coded, const Sink &sink);
    // Whether the coded stream ended where the body ended.
    bool ended() const { return m_ended; }

private:
    struct Stream;
    Result begin(QByteArrayView first);
    Coding m_coding;
    std::unique_ptr<Stream> m_stream;
    bool m_ended = false;
};

} // namespace vantrel
