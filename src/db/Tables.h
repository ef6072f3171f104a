#pragma once
#include "Field.h"
#include <QList>
#include <QPair>

namespace vantrel {

// The schema: the ordered field definitions of the three stored tables.
FieldDefs loadTableFields();
FieldDefs grafikonFields();
FieldDefs grafikonLinesFields();

// The lookup lists' layouts and the rows that start-up appends.
FieldDefs extensionFields();
FieldDefs intervallFields();
FieldDefs idStyleFields();
FieldDefs filterFields();
FieldDefs gMinMaxFields();
QStringList extensionRows();
QList<QPair<QString, double>> intervallRows();

inline const QString kDefaultUrl = QStringLiteral("/services/ftp/removable/data/LOG/");

} // namespace vantrel
