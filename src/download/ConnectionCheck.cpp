/*
 * Checks a connection record's fields before they are stored and turns a found fault into a column
 * name, a user-facing label and a message. connectionFault() tests the name, then the address and
 * port (only when the url is not a whole address), then the extension, and returns the first fault
 * it finds. faultField(), faultLabel() and faultMessage() each take that result; for None,
 * faultField() and faultMessage() return empty text.
 */
#include "ConnectionCheck.h"
#include "LinkRules.h"
#include "db/Columns.h"
#include "db/Tables.h"
#include <QUrl>

namespace vantrel {

static bool isHost(const QString &address)
{
    // Whatever the address holds besides a host would change the request:
    // a path, a port, a user, a query; spaces make no address at all.
    const QUrl url(QStringLiteral("http://") + address + QLatin1Char('/'), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.port() == -1
           && url.path() == QLatin1String("/") && url.userInfo().isEmpty() && !url.hasQuery()
           && !url.hasFragment();
}

static bool isPort(const QString &port)
{
    // Up to five ASCII digits, then the range 1 to 65535: "00080" passes as 80, while "0" and
    // "70000" fail.
    if (port.size() > 5)
        return false;
    for (const QChar c : port)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int number = port.toInt();
    return number >= 1 && number <= 65535;
}

ConnectionFault connectionFault(const QString &name, const QString &url, const QString &address,
                                const QString &port, const QString &extension)
{
    if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        return ConnectionFault::NameLineBreak;
    // Address and port are unused when the url is the whole address.
    if (!isWholeAddress(url)) {
        // An empty address or port is not checked.
        if (!address.isEmpty() && !isHost(address))
            return ConnectionFault::Address;
        if (!port.isEmpty() && !isPort(port))
            return ConnectionFault::Port;
    }
    // Such a download would find nothing and say nothing.
    if (!extensionCanMatch(extension))
        return ConnectionFault::Extension;
    return ConnectionFault::None;
}

QString faultField(ConnectionFault fault)
{
    switch (fault) {
    case ConnectionFault::NameLineBreak: return ConnectionCol::name;
    case ConnectionFault::Address: return ConnectionCol::IpAddress;
    case ConnectionFault::Port: return ConnectionCol::Port;
    case ConnectionFault::Extension: return ConnectionCol::Extension;
    case ConnectionFault::None: break;
    }
    return {};
}

QString extensionRule()
{
    return QStringLiteral(
        "Egy fájl akkor töltődik le, ha a kiterjesztés (elé pont kerül, ha nem azzal kezdődik) "
        "első előfordulása a kisbetűsre írt címében a cím utolsó négy karakterénél kezdődik. "
        "Ezért a kiterjesztés a ponttal együtt legfeljebb négy karakter, és nincs benne "
        "nagybetű (A–Z), \"?\", \"../\", tabulátor vagy sortörés.");
}

QString faultMessage(ConnectionFault fault, const QString &fieldLabel)
{
    QString rule;
    switch (fault) {
    case ConnectionFault::NameLineBreak:
        rule = QStringLiteral("A név egyetlen sor, sortörés nem lehet benne.");
        break;
    case ConnectionFault::Address:
        rule = QStringLiteral("Csak a készülék gépneve vagy IP címe adható meg, szóköz, útvonal "
                              "és port nélkül.");
        break;
    case ConnectionFault::Port:
        rule = QStringLiteral("A port 1 és 65535 közötti egész szám.");
        break;
    case ConnectionFault::Extension: rule = extensionRule(); break;
    case ConnectionFault::None: return {};
    }
    // The field label and the rule are joined with a carriage return.
    return fieldLabel + QLatin1Char('\r') + rule;
}

QString faultLabel(ConnectionFault fault)
{
    const QString field = faultField(fault);
    // The label comes from the connection table's field list, matched case-insensitively. A name
    // with no match is returned as it is.
    for (const FieldDef &f : loadTableFields())
        if (f.name.compare(field, Qt::CaseInsensitive) == 0)
            return f.displayLabel();
    return field;
}

} // namespace vantrel
