#pragma once
#include <QString>
#include <stdexcept>

namespace vantrel {

// An error of the data layer, carrying the message text that the guards log.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

} // namespace vantrel
