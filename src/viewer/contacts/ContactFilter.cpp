/*
 * Builds the letter filter state, the SQL text and the captions for the contact list and the
 * address cards. ApplyLetterButton turns a button tag into filterLetter and filterCondition.
 * LetterCondition assembles that condition from LikeCondition, upper-casing through the same
 * a-to-z rule the category comparison uses. ListStatement and CardStatement put the condition
 * after WHERE and sort with the German collation "DE", and the caption functions name the active
 * letter.
 */
#include "viewer/contacts/ContactFilter.h"

#include "viewer/contacts/ContactEditRules.h"

namespace viewer {

QString LetterButtonCaption(int tag)
{
    if (tag == 0)
        return QStringLiteral("...");
    // Tag 1 gives 'A' and tag 26 gives 'Z'; tags outside 0..26 give an empty caption.
    if (tag >= 1 && tag <= 26)
        return QString(QChar('A' + tag - 1));
    return {};
}

QString LikeCondition(const QString &column, const QString &s)
{
    if (column.isEmpty() || s.isEmpty())
        return {};
    // Example: column "ort" and s "m" give "(UPPER(ort) LIKE 'M%')".
    return QStringLiteral("(UPPER(") + column + QStringLiteral(") LIKE '") + contactedit::UpperAsciiLetters(s) + QStringLiteral("%')");
}

QString LetterCondition(const QString &column, int tag)
{
    if (tag < 1 || tag > 26)
        return {};
    const QString letter = LetterButtonCaption(tag);
    QString condition = LikeCondition(column, letter);
    // Example: tag 1 on contbez gives "(UPPER(contbez) LIKE 'A%')or(UPPER(contbez) LIKE 'Ä%')".
    // The parentheses let "or" stand without blanks, and LikeCondition leaves 'Ä' as it is because
    // it is outside a to z.
    const char16_t extra = letter == QLatin1String("A") ? u'Ä'
        : letter == QLatin1String("O")                   ? u'Ö'
        : letter == QLatin1String("S")                   ? u'ß'
        : letter == QLatin1String("U")                   ? u'Ü'
                                                         : 0;
    if (extra)
        condition += QStringLiteral("or") + LikeCondition(column, QString(QChar(extra)));
    return condition;
}

void ApplyLetterButton(int tag, const QString &column, QString &filterLetter, QString &filterCondition)
{
    if (tag == 0) {
        filterLetter.clear();
        filterCondition.clear();
    } else if (tag >= 1 && tag <= 26) {
        const QString letter = LetterButtonCaption(tag);
        // Pressing the same letter again keeps the existing condition, even if column has changed
        // since it was built.
        if (letter != filterLetter) {
            filterLetter = letter;
            filterCondition = LetterCondition(column, tag);
        }
    }
}

QString ListCaption(const QString &filterLetter, const QString &sortColumn)
{
    if (filterLetter.isEmpty())
        return QStringLiteral("Kontakte (alle)");
    // A sort column not listed below leaves word empty, which gives "Kontakte ( gefiltert nach
    // "A")".
    QString word;
    if (sortColumn == QLatin1String("contbez"))
        word = QStringLiteral("Kontakt");
    else if (sortColumn == QLatin1String("str"))
        word = QStringLiteral("Straße");
    else if (sortColumn == QLatin1String("plz"))
        word = QStringLiteral("PLZ");
    else if (sortColumn == QLatin1String("ort"))
        word = QStringLiteral("Ort");
    else if (sortColumn == QLatin1String("katbez"))
        word = QStringLiteral("Kategorie");
    return QStringLiteral("Kontakte (") + word + QStringLiteral(" gefiltert nach \"") + filterLetter
        + QStringLiteral("\")");
}

QString CardCaption(const QString &filterLetter)
{
    if (filterLetter.isEmpty())
        return QStringLiteral("Kontakte (alle)");
    return QStringLiteral("Kontakte (gefiltert nach \"") + filterLetter + QStringLiteral("\")");
}

QString GroupHeaderPrefix(const QString &groupColumn)
{
    if (groupColumn == QLatin1String("katbez"))
        return QStringLiteral("Kategorie: ");
    if (groupColumn == QLatin1String("ort"))
        return QStringLiteral("Ort: ");
    if (groupColumn == QLatin1String("plz"))
        return QStringLiteral("PLZ: ");
    return {};
}

QStringList AllContactsStatement()
{
    // Used unfiltered, ordered by label.
    return {QStringLiteral("SELECT * FROM contactforlistview ORDER BY contbez COLLATE DE ASC")};
}

QStringList NoContactsStatement()
{
    // Same view and order as the unfiltered statement, restricted to id 0.
    return {QStringLiteral("SELECT * FROM contactforlistview WHERE id = 0 ORDER BY contbez COLLATE DE ASC")};
}

QStringList ListStatement(const QString &filterCondition, const QString &column, const QString &direction)
{
    QStringList sql{QStringLiteral("SELECT * FROM contactforlistview")};
    // The condition becomes its own line only when a filter is active.
    if (!filterCondition.isEmpty())
        sql << QStringLiteral("WHERE ") + filterCondition;
    // The file declares no collation: German order is asked for here.
    sql << QStringLiteral(" ORDER BY ") + column + QStringLiteral(" COLLATE DE ") + direction;
    return sql;
}

QStringList CardStatement(const QString &filterCondition)
{
    QStringList sql{QStringLiteral("SELECT * FROM contactforlistview")};
    if (!filterCondition.isEmpty())
        sql << QStringLiteral("WHERE ") + filterCondition;
    // Cards are always ordered by contbez ascending, whatever the list's sort column.
    sql << QStringLiteral(" ORDER BY contbez COLLATE DE ASC");
    return sql;
}

} // namespace viewer
