#pragma once
// Hits of the block rules, counted from the call logs: the monitor never
// writes on its call path, so the viewer works them out from the records
// that carry a rule's label as the caller's name.
#include "blocklist/BlockRule.h"
#include "blocklist/NumberNormaliser.h"

#include <QString>
#include <QStringList>
#include <vector>

// Counts into hits and lastHit of `rules` (replacing what they held) from
// every call-log file in logFolder. A record counts for the rule that
// matches its number today and whose label it carries.
void countRuleHits(std::vector<BlockRule> &rules, const QString &logFolder, const NumberNormaliser &normaliser);

// Patterns to offer for blocking a logged number: the number itself and its
// range (area or service code) with "*". Empty for no number.
QStringList blockPatternProposals(const QString &number, const NumberNormaliser &normaliser);

// The number in a log grid's caller cell: "Name\r(number)" gives the number,
// a plain number itself; empty when the cell holds a contact's name only.
QString loggedNumberOf(const QString &callerCell);
