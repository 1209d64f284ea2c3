/*
 * Turns the SIP driver's status text, or an ISDN controller count, into the tray's line state, and
 * notices when a line that was up goes down. SipStatusReader::read stats the status file and
 * reparses it with sipLineState only on a change or every tenth call, returning the cached state
 * otherwise. LineStateWatch::update then compares each state with the previous one.
 */
#include "LineState.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>

namespace {

// One account's words: up, and the text after "Leitung".
std::pair<bool, QString> accountState(const QString &state)
{
    auto after = [&](QLatin1StringView word) { return state.mid(word.size()).trimmed(); };
    if (state.startsWith(QLatin1StringView("registered")))
        return {true, QStringLiteral("angemeldet")};
    if (state == QLatin1StringView("direct calls only"))
        return {true, QStringLiteral("ohne Anmeldung")};
    // "failed (401 Unauthorized)" gives "nicht angemeldet (401 Unauthorized)"; the parentheses are
    // stripped only when the text both starts and ends with one.
    if (state.startsWith(QLatin1StringView("failed"))) {
        QString why = after(QLatin1StringView("failed"));
        if (why.startsWith(QLatin1Char('(')) && why.endsWith(QLatin1Char(')')))
            why = why.mid(1, why.size() - 2);
        return {false, QStringLiteral("nicht angemeldet (%1)").arg(why)};
    }
    // Any other text, including an empty state, counts as down without a reason.
    return {false, QStringLiteral("nicht angemeldet")};
}

} // namespace

LineState sipLineState(const QByteArray &statusFile)
{
    QList<std::pair<bool, QString>> accounts;
    for (const QByteArray &raw : statusFile.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(QLatin1StringView("Account")))
            continue;
        // The state begins after the second space: "Account1 620@host registered 200 OK" gives
        // "registered 200 OK". With fewer than two spaces indexOf returns -1 and the state is
        // empty, read as down.
        const int state = line.indexOf(QLatin1Char(' '), line.indexOf(QLatin1Char(' ')) + 1);
        accounts.append(accountState(state < 0 ? QString() : line.mid(state + 1).trimmed()));
    }
    // No account lines, as with a missing or unreadable file read as empty, means the line is
    // down.
    if (accounts.isEmpty())
        return {false, kLineDown};
    LineState result{true, {}};
    for (int i = 0; i < accounts.size(); ++i) {
        // The result is up only when every account is up.
        result.up = result.up && accounts[i].first;
        // One account: "Leitung: ..."; several: "Leitung 2: ...".
        const QString name = accounts.size() == 1 ? QStringLiteral("Leitung") : QStringLiteral("Leitung %1").arg(i + 1);
        result.text += (i ? QStringLiteral("\n") : QString()) + name + QStringLiteral(": ") + accounts[i].second;
    }
    return result;
}

LineState isdnLineState(int controllers)
{
    if (controllers > 0)
        return {true, kLineUp};
    return {false, kLineDownBecause.arg(kNoController)};
}

LineState SipStatusReader::read()
{
    struct stat st {};
    const bool exists = ::stat(QFile::encodeName(path_).constData(), &st) == 0;
    // Nanoseconds, so two writes within the same second still differ where the file system records
    // finer times.
    const long long modifiedNs = exists ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : 0;
    const long long size = exists ? st.st_size : 0;
    const unsigned long long inode = exists ? st.st_ino : 0;
    // unreadCount_ starts at kReadAtLeastEvery, so the first call always reads. After a read it is
    // 0; calls raise it to 1..9 and return the cache while nothing changed, and the tenth call
    // reaches 10 and reads again.
    if (++unreadCount_ < kReadAtLeastEvery && exists == existed_ && modifiedNs == modifiedNs_ && size == size_
        && inode == inode_)
        return last_;
    QFile file(path_);
    last_ = sipLineState(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    unreadCount_ = 0;
    existed_ = exists;
    modifiedNs_ = modifiedNs;
    size_ = size;
    inode_ = inode;
    return last_;
}

std::optional<QString> LineStateWatch::update(const LineState &state)
{
    // Only a step from up to down yields a message: a line down from the start, or staying down,
    // yields none.
    const bool lost = wasUp_ && !state.up;
    wasUp_ = state.up;
    if (lost)
        return state.text;
    return std::nullopt;
}
