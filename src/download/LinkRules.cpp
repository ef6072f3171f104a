/*
 * Turns a device's listing page into links and decides what a crawl does with each. The page is
 * parsed into anchors, each href becomes a link value, and the file and folder tests sort the
 * links. Other helpers build the start address, keep each local target inside the save folder, and
 * give each listing one visited key. A file's name date, write time and size then decide whether
 * its local copy can stay. The functions share no state.
 */
#include "LinkRules.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <gumbo.h>

namespace vantrel {

QString linkValue(const std::optional<QString> &href)
{
    if (!href)
        return {};
    // As HTML reads an address: tabs and line breaks are dropped, spaces
    // and control characters around it are no part of it.
    QString ref = *href;
    ref.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    qsizetype begin = 0, end = ref.size();
    // The space and every C0 control are at or below 0x20, so " a.dat\x01" becomes "a.dat".
    while (begin < end && ref[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && ref[end - 1].unicode() <= 0x20)
        --end;
    ref = ref.mid(begin, end - begin);
    // "" becomes "about:blank" and "#x" becomes "about:blank#x".
    if (ref.isEmpty() || ref.startsWith(QLatin1Char('?')) || ref.startsWith(QLatin1Char('#')))
        return QStringLiteral("about:blank") + ref;
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    // "ftp:x" stays as written, while "a.dat" has no scheme and becomes "about:a.dat".
    if (scheme.match(ref).hasMatch())
        return ref;
    return QStringLiteral("about:") + ref;
}

static void collectAnchors(const GumboNode *node, QList<Anchor> &out)
{
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE
        || node->type == GUMBO_NODE_CDATA) {
        // Text before the first anchor is dropped. Later text, however deeply nested, joins the
        // last anchor met.
        if (!out.isEmpty())
            out.last().text += QString::fromUtf8(node->v.text.text) + QLatin1Char(' ');
        return;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return;
    const GumboElement &e = node->v.element;
    // The anchor is appended before its children are walked, so its own text lands in it.
    if (e.tag == GUMBO_TAG_A) {
        const GumboAttribute *href = gumbo_get_attribute(&e.attributes, "href");
        out << Anchor{href ? std::optional<QString>(QString::fromUtf8(href->value)) : std::nullopt,
                      QString()};
    }
    for (unsigned i = 0; i < e.children.length; ++i)
        collectAnchors(static_cast<const GumboNode *>(e.children.data[i]), out);
}

QList<Anchor> listingAnchors(const QString &html)
{
    const QByteArray utf8 = html.toUtf8();
    GumboOutput *doc =
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    QList<Anchor> anchors;
    collectAnchors(doc->root, anchors);
    // The tree is freed only after the walk, which has copied every string it needs into QStrings.
    gumbo_destroy_output(&kGumboDefaultOptions, doc);
    for (Anchor &a : anchors)
        a.text = a.text.simplified();
    return anchors;
}

QString lowerAscii(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return out;
}

bool namesFile(const QString &link, const QString &extension)
{
    // With ".dat", "log.dat" gives indexOf 3, so p is 4, which equals the size minus 3, so the
    // test passes.
    const qsizetype p = lowerAscii(link).indexOf(extension) + 1; // 1-based, 0 when absent
    return p > 0 && p == link.size() - 3;
}

bool extensionCanMatch(const QString &extension)
{
    if (extension.isEmpty())
        return true;
    const QString e =
        extension.startsWith(QLatin1Char('.')) ? extension : QLatin1Char('.') + extension;
    static const QRegularExpression never(QStringLiteral("[A-Z?\\t\\r\\n]|\\.\\./"));
    // "dat" becomes ".dat" and passes; "DAT" fails for its capitals.
    return e.size() <= 4 && !e.contains(never);
}

bool namesFolder(const QString &link)
{
    const qsizetype slash = link.indexOf(QLatin1Char('/'));
    // "logs/" passes, while "a/b/" and "logs" fail.
    return slash >= 0 && slash == link.size() - 1;
}

bool isWholeAddress(const QString &url)
{
    return url.contains(QLatin1String("http://")) || url.contains(QLatin1String("https://"));
}

QString composeStartAddress(const QString &url, const QString &ipAddress, const QString &port)
{
    if (isWholeAddress(url))
        return url;
    QString u = url;
    if (!u.startsWith(QLatin1Char('/')))
        u.prepend(QLatin1Char('/'));
    if (!u.endsWith(QLatin1Char('/')))
        u.append(QLatin1Char('/'));
    return QStringLiteral("http://") + ipAddress + QLatin1Char(':') + port + u;
}

QString localTarget(const QString &savepath, const QString &relative)
{
    const QString root = QDir::cleanPath(QDir(savepath).absolutePath());
    const QString target =
        QDir::cleanPath(QFileInfo(savepath + QLatin1Char('/') + relative).absoluteFilePath());
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    // The slash on the prefix keeps "/save2" from passing for "/save". The size check rejects the
    // save folder itself.
    return target.startsWith(prefix) && target.size() > prefix.size() ? target : QString();
}

QString listingKey(const QString &url)
{
    // Servers read "a//b", "a/./b" and "a/%2e/b" as "a/b".
    QUrl u(url, QUrl::TolerantMode);
    QString path = u.path(QUrl::FullyDecoded);
    // The replace runs again because one pass turns "///" into "//".
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    // Setting the decoded path back lets "%2e" count as ".", so NormalizePathSegments drops it.
    u.setPath(path, QUrl::DecodedMode);
    return u.adjusted(QUrl::NormalizePathSegments).toString();
}

std::optional<QDate> nameDate(const QString &fileName)
{
    if (fileName.size() < 7)
        return std::nullopt;
    const QString digits = fileName.mid(1, 6);
    for (QChar c : digits)
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
    // "L240315.dat" gives 2024-03-15. Month 13 makes an invalid date.
    const QDate d(2000 + digits.left(2).toInt(), digits.mid(2, 2).toInt(),
                  digits.mid(4, 2).toInt());
    if (!d.isValid())
        return std::nullopt;
    return d;
}

bool isUpToDate(const QString &fileName, const QDateTime &modified)
{
    const auto day = nameDate(fileName);
    if (!day)
        return false;
    constexpr int kShownOffset = 3600; // log times are shown at UTC+1
    constexpr int kMargin = 2 * 3600;
    const QDateTime dayEnd(day->addDays(1), QTime(0, 0), Qt::UTC);
    // For 2024-03-15, dayEnd is the 16th at 00:00 UTC, so modified must be at least 01:00 UTC,
    // which is 02:00 at UTC+1.
    return modified >= dayEnd.addSecs(kMargin - kShownOffset);
}

bool hasWholeRecords(const QString &fileName, qint64 size)
{
    // The log file layout; the reader keeps its own copy of these sizes.
    constexpr qint64 kHeader = 12;
    constexpr qint64 kRecord = 9;
    if (!fileName.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive))
        return true;
    // A 30-byte copy is whole, since (30-12)%9 is 0; 31 bytes is cut.
    return size >= kHeader && (size - kHeader) % kRecord == 0;
}

} // namespace vantrel
