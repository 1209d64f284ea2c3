/*
 * Walks UTF-16 units, counting a surrogate pair as one character, and cuts after the last whole
 * character.
 */
#include "TextCut.h"

namespace platform {

QString LeftCharacters(const QString &text, qsizetype maxChars)
{
    if (maxChars <= 0)
        return QString();
    qsizetype units = 0;
    for (qsizetype chars = 0; units < text.size() && chars < maxChars; ++chars) {
        // A lone surrogate counts as one character. "a😀b" with maxChars 2 stops at 3 units and
        // gives "a😀".
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size()
            && text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return units >= text.size() ? text : text.left(units);
}

} // namespace platform
