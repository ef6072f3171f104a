/*
 * Builds log file bytes in memory and writes them out, so tests can feed a reader exact headers,
 * records and trailing bytes.
 */
#pragma once
// Builds .dat log files for tests and benchmarks.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

namespace testlog {

using Record = QPair<qint32, quint32>; // Unix seconds, raw value bits

inline void putBe32(QByteArray &b, quint32 v)
{
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The header is twelve bytes, then nine per record (big-endian time, one fixed byte, big-endian
// value bits); two records with strayBytes 4 give 12 + 18 + 4 = 34 bytes.
inline QByteArray logBytes(bool isInt, const QList<Record> &records, int strayBytes = 0)
{
    QByteArray b("\x01\x02\x03", 3);
    b.append(char(isInt ? 0 : 1));
    b.append(QByteArray(8, '\x55'));
    for (const Record &r : records) {
        putBe32(b, quint32(r.first));
        b.append('\x7f');
        putBe32(b, r.second);
    }
    b.append(QByteArray(strayBytes, '\x33'));
    return b;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline quint32 floatBits(float f)
{
    quint32 v;
    memcpy(&v, &f, 4);
    return v;
}

} // namespace testlog
