#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantrel {

// The link value of an anchor, as a listing page written into an empty
// document reports it: a relative reference gets "about:" in front, an
// empty, query-only or fragment-only one "about:blank", an absolute one
// stays as written; spaces around the reference are dropped. An anchor
// without href has the empty value.
QString linkValue(const std::optional<QString> &href);

// An A element of a page: its href (nullopt when it has none) and the
// page's text from its start to the next A element, spaces simplified (in a
// directory listing the entry's shown name, date and size).
struct Anchor {
    std::optional<QString> href;
    QString text;
};
// Every A element of a page, in document order.
QList<Anchor> listingAnchors(const QString &html);

// Lower-cases A–Z only, as the file test does.
QString lowerAscii(const QString &s);
// The file test: the extension's first occurrence in the lower-cased link
// takes up its last four characters.
bool namesFile(const QString &link, const QString &extension);
// Whether an extension can pass the file test for any link. The crawl puts
// a dot in front of one without it; links are lower-cased, a link holding
// "?" or "../" is skipped and one holding a tab or line break loses them. So
// an extension passes only with at most four characters and none of those
// (nor A–Z). An empty one is one not given yet and passes.
bool extensionCanMatch(const QString &extension);
// The folder test: the link holds a "/" and its first "/" is its last character.
bool namesFolder(const QString &link);

// Whether a connection's url is a whole address of its own, "http://" or
// "https://" (as written, in lower case): address and port are then unused.
bool isWholeAddress(const QString &url);
// The start address of a download, composed from a connection record.
QString composeStartAddress(const QString &url, const QString &ipAddress, const QString &port);

// Where a file below the save folder goes: savepath + relative, cleaned.
// Empty when that would not lie inside the save folder.
QString localTarget(const QString &savepath, const QString &relative);

// The form of a listing address under which it counts as visited: two
// addresses a server reads as one folder have the same key.
QString listingKey(const QString &url);

// The date in characters 2–7 (yymmdd) of a file name, if they form one.
std::optional<QDate> nameDate(const QString &fileName);
// Whether a local copy is up to date: written at least two hours after the
// end of the day named in its file name. The day ends at midnight at the
// fixed UTC+1 at which log times are shown, whatever the computer's zone; the
// two hours cover a device that names its files by UTC or by summer time, at
// the cost of one more fetch of a file downloaded just after midnight.
bool isUpToDate(const QString &fileName, const QDateTime &modified);
// Whether a local copy of a log file (a name ending in ".dat", in any case)
// is whole: a 12-byte header and 9-byte records, so a copy cut short is
// fetched again whatever its time. Other files pass.
bool hasWholeRecords(const QString &fileName, qint64 size);

} // namespace vantrel
