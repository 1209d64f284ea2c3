/*
 * Looks up the contact whose stored label, cut to the length the log keeps, equals a logged caller
 * text, and returns that contact's id or nothing.
 */
#include "viewer/statistics/CallerContact.h"

#include "shared/Dataset.h"

namespace viewer {
namespace {

constexpr int kLoggedCallerChars = 25;

} // namespace

std::optional<int> ContactIdOfCaller(DatabaseConnection *connection, const QString &caller)
{
    const QString text = caller.trimmed();
    // A text longer than 25 characters can never equal a label cut to 25, so such a text skips the
    // query, as an empty one does.
    if (!connection || !connection->IsConnected() || text.isEmpty() || text.size() > kLoggedCallerChars)
        return std::nullopt;
    try {
        DatabaseQuery query(connection);
        query.SQL = QStringList{QStringLiteral("SELECT id FROM contact"),
                                QStringLiteral("WHERE substr(contbez, 1, %1) = :c ORDER BY id").arg(kLoggedCallerChars)};
        query.Params(0).setAsString(text);
        query.Open();
        if (!query.Active() || query.RecordCount() == 0)
            return std::nullopt;
        return query.fieldByName(QStringLiteral("id")).asInteger();
    } catch (const std::exception &) {
        // A failed look-up leaves the search, which needs no database.
        return std::nullopt;
    }
}

} // namespace viewer
