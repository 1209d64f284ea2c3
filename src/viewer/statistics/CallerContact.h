#pragma once
// The contact a logged caller text names: the monitor logs a known caller by
// the contact's label, cut to the field's 25 characters.
#include <QString>
#include <optional>

class DatabaseConnection;

namespace viewer {

// The first contact whose label (cut as the log cuts it) is the text; nothing
// for a number or a name no contact has, or without a database.
std::optional<int> ContactIdOfCaller(DatabaseConnection *connection, const QString &caller);

} // namespace viewer
