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

// The SIP driver's status file, read every second: parsed again only when
// it changed on disk (one stat instead of opening and reading it), and
// every tenth time all the same: a file time can stay the same for two
// writes a few milliseconds apart.
class SipStatusReader {
public:
    explicit SipStatusReader(QString path) : path_(std::move(path)) {}
    LineState read();

private:
    QString path_;
    static constexpr int kReadAtLeastEvery = 10;
    int unreadCount_ = kReadAtLeastEvery;
    bool existed_ = false;
    long long modifiedNs_ = 0;
    long long size_ = 0;
    unsigned long long inode_ = 0;
    LineState last_;
};

class LineStateWatch {
public:
    // The tray message the new state calls for, if any.
    std::optional<QString> update(const LineState &state);

private:
    bool wasUp_ = false;
};
