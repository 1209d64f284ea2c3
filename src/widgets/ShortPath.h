#pragma once
// A path shortened to a width for a field or a status pane: leading folders
// give way to "..." one at a time, the last part always stays.
#include <QString>
#include <functional>

namespace widgets {

// Splits path into drive ("X:" when its second character is a colon, else
// empty), folder part (up to the last "/") and name. While the joined text is
// wider than width: a folder part of just "/.../" loses the drive and becomes
// ".../"; otherwise a folder part's first folder becomes "..." (a leading "/"
// stays, only one ".../" stands at its front, a lone "/" goes); with no
// folder part left the drive goes. textWidth measures a text.
QString ShortenPath(const QString &path, int width, const std::function<int(const QString &)> &textWidth);

} // namespace widgets
