#pragma once
// The block list from a script, without a window:
//   kalvio --import-blocklist FILE   adds the list's rules; prints what it did
//   kalvio --export-blocklist FILE   writes every rule; prints how many
// Exit 0 done, 1 failed (nothing imported), 2 wrong command line.
#include <QStringList>
#include <optional>

namespace viewer {

// nullopt when args are no block-list command.
std::optional<int> runBlockListCommand(const QStringList &args);

} // namespace viewer
