#pragma once
// The letter filter and sorting of the contact list and the address cards:
// the 27 letter buttons, their SQL conditions, the statements the frames
// run, and the captions that name the active filter.
#include <QString>
#include <QStringList>

namespace viewer {

// Caption of letter button tag 0..26: "..." then "A" to "Z".
QString LetterButtonCaption(int tag);
// "(UPPER(column) LIKE 'S%')"; empty when column or s is empty. Only the
// letters a to z are turned to upper case.
QString LikeCondition(const QString &column, const QString &s);
// The condition of letter button tag 1..26 on column: A, O, S and U also take
// Ä, Ö, ß and Ü. Empty for tag 0 or out of range.
QString LetterCondition(const QString &column, int tag);
// Letter button tag 0..26 pressed: tag 0 clears the filter, another letter
// sets the letter and its condition on column; the same letter again and an
// unknown tag change nothing.
void ApplyLetterButton(int tag, const QString &column, QString &filterLetter, QString &filterCondition);

// The contact list's caption: "Kontakte (alle)" or which column the letter filters.
QString ListCaption(const QString &filterLetter, const QString &sortColumn);
// The address cards' caption.
QString CardCaption(const QString &filterLetter);
// The prefix of a group header row for the grouped field.
QString GroupHeaderPrefix(const QString &groupColumn);

// The statements (lines) of the list and the cards.
QStringList AllContactsStatement();          // R1
QStringList NoContactsStatement();           // R2
QStringList ListStatement(const QString &filterCondition, const QString &column, const QString &direction); // R3
QStringList CardStatement(const QString &filterCondition); // R4

} // namespace viewer
