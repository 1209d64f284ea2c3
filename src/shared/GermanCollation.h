#pragma once
// Text rules of the contact database as a German user expects them. SQLite
// itself folds ASCII only, so every connection gets Unicode-aware UPPER,
// LOWER and LIKE, and the collation "DE" that the text columns declare:
// case-insensitive, umlauts beside their base letters, ß sorted as "ss".
#include <QString>
#include <QStringView>

struct sqlite3;

// Total order: base letters without regard to case or accents first, then
// accents (a before ä), then case; equal only for identical texts, so the
// collation never merges distinct values in DISTINCT, = or a unique index.
int GermanCompare(QStringView a, QStringView b);

// Full Unicode upper case ("straße" -> "STRASSE").
QString UnicodeUpper(const QString &text);
QString UnicodeLower(const QString &text);

// SQL LIKE: "%" any run, "_" one character, case-insensitive for all of
// Unicode; `escape` (when not null) makes the next pattern character literal.
bool UnicodeLike(QStringView pattern, QStringView text, char32_t escape = 0);

// Registers upper, lower, like and the collation "DE" on one SQLite
// connection. Returns an SQLite result code (SQLITE_OK on success).
int RegisterGermanSqlFunctions(sqlite3 *db);
