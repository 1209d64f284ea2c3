#pragma once
// One block rule as the contact database keeps it.
#include <QString>
#include <cstdint>

enum class BlockAction : int {
    Reject = 0, // taken and cleared, as a number with the reject mark
    Silent = 1, // no alert and no sound; logged
};

struct BlockRule {
    static constexpr int kPatternChars = 40;
    static constexpr int kLabelChars = 50; // the caller name of a log record

    qint64 id = 0;
    QString pattern; // as entered: "0900*", "+44*", "0301234????", "unterdrückt"
    BlockAction action = BlockAction::Reject;
    QString label;   // "Werbung"
    bool enabled = true;
    int hits = 0;
    double lastHit = 0; // day serial of the last blocked call; 0: never

    friend bool operator==(const BlockRule &, const BlockRule &) = default;
};
