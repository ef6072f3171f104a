#pragma once
#include "Field.h"
#include <QVariant>

namespace vantrel {

// A value as a field of its type holds it: integers as qint64, floats as
// doubles, date-times as days (read from ISO text or a number), anything
// else as text; empty stays empty, and so does a blank number. Throws
// DbError for a value the type cannot take. The table objects and the
// stores read and write through it alike.
QVariant fieldValue(const FieldDef &field, const QVariant &value);

} // namespace vantrel
