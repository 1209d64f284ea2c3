#pragma once
// The block-rule table for databases made before it existed: added by the
// first connection that may write, never by the monitor's read-only one.
#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QString>

// Empty, or why the table could not be added.
QString addBlockRuleTable(QSqlDatabase &db, SqlEngine engine);
