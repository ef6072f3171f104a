#pragma once
#include <QString>
#include <QVariant>

namespace vantrel {

// A device connection as it is stored: where its listing is and where its
// files land. The id is null for a record never stored.
struct ConnectionRecord {
    QVariant id;
    QString name;
    QString ipAddress;
    QString port;
    QString url;
    QString extension;
    QString savepath;
};

} // namespace vantrel
