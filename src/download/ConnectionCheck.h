#pragma once
#include <QString>

namespace vantrel {

// What keeps a connection's values from making a start address: one rule
// for the record editor, the command line and the download.
enum class ConnectionFault {
    None,
    NameLineBreak, // a name is one line
    Address,       // not a bare host name or IP address (a space, a path, a port, ...)
    Port,          // not a whole number from 1 to 65535
    Extension,     // one that no link can ever match
};

// Checks the values a start address is made of, and the extension the
// files are chosen by. An empty address, port or extension is one not given
// yet and passes; address and port are unused when the url is a whole web
// address.
ConnectionFault connectionFault(const QString &name, const QString &url, const QString &address,
                                const QString &port, const QString &extension);

// The connection record's field that holds the fault (its name, address,
// port or extension); empty for None.
QString faultField(ConnectionFault fault);

// The display label of the field that holds the fault, as the record
// editor shows it.
QString faultLabel(ConnectionFault fault);
// Which extensions can choose a file, in the words of the record editor.
QString extensionRule();
// The same message for a fault found elsewhere.
QString faultMessage(ConnectionFault fault, const QString &fieldLabel);

} // namespace vantrel
