#pragma once
// The error every failure of the contact database arrives as.
#include "platform/Exceptions.h"

#include <QSqlError>

class EADSDatabaseError : public platform::EDatabaseError {
public:
    using platform::EDatabaseError::EDatabaseError;
    QString className() const override { return QStringLiteral("EADSDatabaseError"); }
};

// The database's own words for an error, else the driver's.
inline QString SqlErrorText(const QSqlError &e)
{
    const QString db = e.databaseText().trimmed();
    return db.isEmpty() ? e.driverText().trimmed() : db;
}
