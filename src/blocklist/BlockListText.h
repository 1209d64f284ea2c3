#pragma once
// Block lists as people share them: UTF-8 text, one pattern per line with an
// optional ";label", "#" starts a comment line. A third field "still" marks
// a silent rule, and a rule switched off is written as a comment
// "#aus: pattern;label", so a list written here reads back the same.
#include "blocklist/BlockRule.h"
#include "blocklist/NumberNormaliser.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The largest list read; a bigger file is no block list.
inline constexpr qint64 kBlockListMaxBytes = 32 * 1024 * 1024;
inline constexpr auto kSilentField = "still";
inline constexpr auto kDisabledPrefix = "#aus:";

struct BlockListLine {
    int lineNumber = 0;
    BlockRule rule;  // pattern, label, action
    std::string key; // the normalised pattern
};

struct RefusedLine {
    int lineNumber = 0;
    QString reason;
};

struct ParsedBlockList {
    bool ok = false;
    QString error; // why the whole file was refused
    std::vector<BlockListLine> lines;
    std::vector<RefusedLine> refused;
};

// Reads a list's bytes; a file that is not UTF-8 text is refused whole.
ParsedBlockList parseBlockList(const QByteArray &bytes, const NumberNormaliser &normaliser);
// Reads the file (at most kBlockListMaxBytes).
ParsedBlockList readBlockListFile(const QString &path, const NumberNormaliser &normaliser);

// The text of a list: a comment header, then one line per rule.
QByteArray blockListText(const std::vector<BlockRule> &rules);
