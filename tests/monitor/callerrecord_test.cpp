/*
 * Checks CallerRecord on its own: a fresh record starts with -1 service and log position, zero
 * call time, no line and an empty caller, and each text setter cuts its value to that field's
 * maximum length. LogItemOf then copies a filled record's fields into a CallLogRecord.
 */
#include "monitor/CallerRecord.h"

#include <functional>
#include <gtest/gtest.h>

TEST(CallerSetObject, StartsEmptyAndCutsTextsToTheirFields)
{
    CallerRecord c;
    EXPECT_EQ(c.Service(), -1);
    EXPECT_EQ(c.logPosition(), -1);
    EXPECT_EQ(c.CallTime(), 0.0);
    EXPECT_EQ(c.Line(), nullptr);
    EXPECT_TRUE(c.Caller().isEmpty());

    struct Field {
        const char *name;
        std::function<void(CallerRecord &, const QString &)> set;
        std::function<QString(const CallerRecord &)> get;
        int max;
    };
    // Each row pairs a setter and getter with the field's maximum length; for example, CallerName
    // keeps the first 50 characters.
    const Field fields[] = {
        {"CallerName", &CallerRecord::setCallerName, &CallerRecord::CallerName, 50},
        {"Caller", &CallerRecord::setCaller, &CallerRecord::Caller, 25},
        {"CallerSubaddress", &CallerRecord::setCallerSubaddress, &CallerRecord::callerSubaddress, 25},
        {"CalledNumber", &CallerRecord::setCalledNumber, &CallerRecord::CalledNumber, 25},
        {"MsnName", &CallerRecord::setMsnName, &CallerRecord::MsnName, 30},
        {"Status", &CallerRecord::setStatus, &CallerRecord::Status, 15},
    };
    // This text is 62 characters long, more than the largest maximum of 50, so every field has to
    // cut it.
    const QString longText = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (const Field &f : fields) {
        SCOPED_TRACE(f.name);
        f.set(c, longText);
        EXPECT_EQ(f.get(c), longText.left(f.max));
        f.set(c, longText); // the same text again changes nothing
        EXPECT_EQ(f.get(c), longText.left(f.max));
        // A text under the limit is kept whole, which shows the earlier cut does not persist.
        f.set(c, QStringLiteral("kurz"));
        EXPECT_EQ(f.get(c), QStringLiteral("kurz"));
    }
}

TEST(ProtokollItem, BuiltFromCallerRecord)
{
    CallerRecord caller;
    caller.setService(4);
    caller.setCaller(QStringLiteral("0301234567"));
    caller.setCalledNumber(QStringLiteral("555"));
    caller.setStatus(QStringLiteral("Aufgelegt"));
    caller.setCallTime(38143.25);
    const CallLogRecord item = LogItemOf(caller);
    EXPECT_EQ(item.Service, 4);
    EXPECT_EQ(item.Caller, QStringLiteral("0301234567"));
    EXPECT_EQ(item.CalledNumber, QStringLiteral("555"));
    EXPECT_EQ(item.Status, QStringLiteral("Aufgelegt"));
    // CallerName was never set, so the copied record keeps it empty.
    EXPECT_TRUE(item.CallerName.isEmpty());
    EXPECT_EQ(item.CallTime, 38143.25);
}
