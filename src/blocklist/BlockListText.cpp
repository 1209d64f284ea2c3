/*
 * Turns shared block-list text into rules and back. parseBlockList refuses the whole input when it
 * holds a NUL byte or invalid UTF-8. Otherwise it refuses single lines and keeps the rest, each
 * with its 1-based line number. readBlockListFile caps the read size and puts the path in front of
 * any error. blockListText writes rules in the same form, with disabled rules behind the disabled
 * prefix, so its output parses back to the same rules.
 */
#include "blocklist/BlockListText.h"

#include <QFile>
#include <QStringDecoder>

#include <cstring>

ParsedBlockList parseBlockList(const QByteArray &bytes, const NumberNormaliser &normaliser)
{
    ParsedBlockList result;
    if (bytes.contains('\0')) {
        result.error = QStringLiteral("Die Datei ist keine Textdatei.");
        return result;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        result.error = QStringLiteral("Die Datei ist nicht in UTF-8 geschrieben.");
        return result;
    }
    // A leading byte-order mark would otherwise become part of the first pattern.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList rows = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int lineNumber = int(i) + 1;
        // Trimming also drops the '\r' of CRLF line ends.
        QString row = rows[i].trimmed();
        // A rule switched off is written as a comment other programs skip.
        const bool enabled = !row.startsWith(QLatin1String(kDisabledPrefix), Qt::CaseInsensitive);
        if (!enabled)
            row = row.mid(qsizetype(std::strlen(kDisabledPrefix))).trimmed();
        // A plain '#' line is a comment, but after the disabled prefix the rest is read as a rule
        // even when it starts with '#'.
        if (row.isEmpty() || (enabled && row.startsWith(QLatin1Char('#'))))
            continue;
        const QStringList fields = row.split(QLatin1Char(';'));
        BlockListLine line;
        line.lineNumber = lineNumber;
        line.rule.pattern = fields[0].trimmed();
        line.rule.label = fields.size() > 1 ? fields[1].trimmed() : QString();
        const QString actionField = fields.size() > 2 ? fields[2].trimmed() : QString();
        auto refuse = [&](const QString &reason) { result.refused.push_back({lineNumber, reason}); };
        // Only pattern;label;still is taken. A fourth field refuses the line, and so does a third
        // field other than still in any letter case. For example, "#aus: 0900*;Werbung;Still"
        // gives a disabled silent rule labelled Werbung, provided its pattern normalises.
        if (fields.size() > 3 || (!actionField.isEmpty() && actionField.compare(QLatin1String(kSilentField), Qt::CaseInsensitive) != 0)) {
            refuse(QStringLiteral("zu viele Felder"));
            continue;
        }
        if (line.rule.pattern.size() > BlockRule::kPatternChars) {
            refuse(QStringLiteral("Muster zu lang"));
            continue;
        }
        if (line.rule.label.size() > BlockRule::kLabelChars) {
            refuse(QStringLiteral("Bezeichnung zu lang"));
            continue;
        }
        // A pattern the normaliser cannot turn into a key is refused; the key it does give is kept
        // so importing can match the line to a stored rule.
        const auto key = normaliser.patternKey(line.rule.pattern);
        if (!key) {
            refuse(QStringLiteral("kein gültiges Muster: %1").arg(line.rule.pattern));
            continue;
        }
        line.key = *key;
        line.rule.action = actionField.isEmpty() ? BlockAction::Reject : BlockAction::Silent;
        line.rule.enabled = enabled;
        result.lines.push_back(std::move(line));
    }
    // ok only means the input was UTF-8 text; it stays true even when every line was refused.
    result.ok = true;
    return result;
}

ParsedBlockList readBlockListFile(const QString &path, const NumberNormaliser &normaliser)
{
    QFile file(path);
    ParsedBlockList failed;
    if (!file.open(QIODevice::ReadOnly)) {
        failed.error = QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(path, file.errorString());
        return failed;
    }
    // Reading one byte past the cap shows a file is too big without loading all of it.
    const QByteArray bytes = file.read(kBlockListMaxBytes + 1);
    if (bytes.size() > kBlockListMaxBytes) {
        failed.error = QStringLiteral("Die Datei \"%1\" ist größer als 32 MB.").arg(path);
        return failed;
    }
    ParsedBlockList result = parseBlockList(bytes, normaliser);
    if (!result.ok)
        result.error = QStringLiteral("\"%1\": %2").arg(path, result.error);
    return result;
}

QByteArray blockListText(const std::vector<BlockRule> &rules)
{
    QString out = QStringLiteral("# Sperrliste (Muster;Bezeichnung)\n");
    for (const BlockRule &rule : rules) {
        // A ';' or line break in a label would split the line on reading.
        QString label = rule.label;
        label.replace(QLatin1Char(';'), QLatin1Char(',')).replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '));
        if (!rule.enabled)
            out += QLatin1String(kDisabledPrefix) + QLatin1Char(' ');
        out += rule.pattern;
        // A silent rule keeps an empty label field so that still lands in the third place, as in
        // "0900*;;still".
        if (!label.isEmpty() || rule.action == BlockAction::Silent)
            out += QLatin1Char(';') + label;
        if (rule.action == BlockAction::Silent)
            out += QLatin1Char(';') + QLatin1String(kSilentField);
        out += QLatin1Char('\n');
    }
    return out.toUtf8();
}
