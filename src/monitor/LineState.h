#pragma once
// What the tray says about the line: "Leitung: angemeldet" or "Leitung:
// nicht angemeldet (<why>)", from the SIP driver's status file or, on an
// ISDN card, from whether the driver found a controller; and when a lost
// line deserves a tray message (once per loss, and only after it was up).
#include <QString>

#include <optional>

inline const QString kLineUp = QStringLiteral("Leitung: angemeldet");
inline const QString kLineDown = QStringLiteral("Leitung: nicht angemeldet");
inline const QString kLineDownBecause = QStringLiteral("Leitung: nicht angemeldet (%1)");
inline const QString kLineWithoutRegistrar = QStringLiteral("Leitung: ohne Anmeldung");
inline const QString kNoController = QStringLiteral("kein Controller gefunden");

struct LineState {
    bool up = false;
    QString text;  // one line per account when there are several
    bool operator==(const LineState &) const = default;
};

// The status file's lines: "Account1 620@sip.example.net registered 200 OK",
// "Account1 620@... failed 401 Unauthorized", ...
LineState sipLineState(const QByteArray &statusFile);
LineState isdnLineState(int controllers);

class LineStateWatch {
public:
    // The tray message the new state calls for, if any.
    std::optional<QString> update(const LineState &state);

private:
    bool wasUp_ = false;
};
