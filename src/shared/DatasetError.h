#pragma once
// The error every failure of the contact database arrives as.
#include "platform/Exceptions.h"

class EADSDatabaseError : public platform::EDatabaseError {
public:
    using platform::EDatabaseError::EDatabaseError;
    QString className() const override { return QStringLiteral("EADSDatabaseError"); }
};
