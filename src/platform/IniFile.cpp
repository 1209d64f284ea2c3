/*
 * Reads INI files through a cached parsed snapshot, and writes them by loading, changing and
 * saving the whole file. Every read calls current(), which stats the file and reuses the cached
 * snapshot while device, inode, size and both times match, rereading and reparsing otherwise; a
 * file written in the last two seconds is also compared byte for byte. Writes check every value
 * first; then modify() loads the file (a missing one as empty), applies the change to the
 * SimpleIni document, and SaveIni replaces the file through QSaveFile. Each parse runs IsIniText
 * first and is counted for IniParseCount.
 */
#include "IniFile.h"

#include "Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <atomic>
#include <optional>
#include "IniStore.h"

namespace platform {
namespace detail {

namespace {
// Counts calls to parse(), from both cached reads and modify(), across all threads.
std::atomic<int> g_iniParses{0};
}

bool IsIniText(const QByteArray &data)
{
    QByteArrayView text(data);
    // A leading UTF-8 byte order mark is skipped, so neither the control-byte check nor the line
    // scan sees it.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    for (const char c : text) {
        const auto u = uchar(c);
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F)
            return false;
    }
    // The decoded text is thrown away; the decode only sets hasError for invalid UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8.decode(text));
    if (utf8.hasError())
        return false;
    // A lone CR ends a line too.
    QByteArray lines = text.toByteArray();
    lines.replace("\r\n", "\n").replace('\r', '\n');
    std::optional<QByteArray> blockEnd;
    for (const QByteArray &line : lines.split('\n')) {
        // Inside a <<<TAG block every line is value text until the tag line, so none of the key or
        // section rules apply to it.
        if (blockEnd) {
            // The end tag starts in the first column; blanks after it are ignored.
            QByteArray end = line;
            while (!end.isEmpty() && (end.back() == ' ' || end.back() == '\t'))
                end.chop(1);
            if (end == *blockEnd)
                blockEnd.reset();
            continue;
        }
        const QByteArray t = line.trimmed();
        if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
            continue;
        if (t.startsWith('[')) {
            if (!t.contains(']'))
                return false;
            continue;
        }
        const qsizetype eq = t.indexOf('=');
        if (eq <= 0)
            return false;
        const QByteArray value = t.mid(eq + 1).trimmed();
        // A value "<<<END" opens a block closed by a line "END"; if it is never closed, the final
        // check refuses the file.
        if (value.startsWith("<<<"))
            blockEnd = value.mid(3);
    }
    return !blockEnd;
}

bool parse(const QByteArray &data, IniDocument &doc)
{
    ++g_iniParses;
    // IsIniText runs first, so SimpleIni never sees text it would load only in part.
    return IsIniText(data) && doc.ini.LoadData(data.constData(), size_t(data.size())) >= 0;
}

bool readFile(const QString &path, QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    data = f.readAll();
    // A read error partway through counts as unreadable rather than returning a truncated file.
    return f.error() == QFile::NoError;
}

bool LoadIni(const QString &path, IniDocument &doc)
{
    QByteArray data;
    return readFile(path, data) && parse(data, doc);
}

void SaveIni(const QString &path, IniDocument &doc, bool ownerOnly)
{
    std::string text;
    if (doc.ini.Save(text) < 0)
        throw EIniFileException(QStringLiteral("Die INI-Datei %1 konnte nicht geschrieben werden.").arg(path));
    QSaveFile f(path);
    // Without the fallback QSaveFile may write the target directly when it cannot create a
    // temporary file; disabling it makes that case fail instead, keeping the old file intact.
    f.setDirectWriteFallback(false);
    // The mode is set on the temporary file, so the file never shows its
    // contents to others, not even for a moment.
    if (!f.open(QIODevice::WriteOnly) || (ownerOnly && ::fchmod(f.handle(), S_IRUSR | S_IWUSR) != 0)
        || f.write(text.data(), qint64(text.size())) != qint64(text.size()) || !f.commit())
        throw EIniFileException(QStringLiteral("Die INI-Datei %1 konnte nicht geschrieben werden: %2")
                                    .arg(path, f.errorString()));
}

} // namespace detail

int IniParseCount() { return detail::g_iniParses.load(); }

bool IsStorableIniValue(const QString &value)
{
    // Mirrors the block syntax IsIniText accepts: a lone CR also ends a line, so "a\rEND_OF_TEXT"
    // is refused as well.
    if (value.startsWith(QStringLiteral("<<<")) || value.contains(QChar(0)))
        return false;
    QString lines = value;
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return !lines.split(QLatin1Char('\n')).contains(QStringLiteral("END_OF_TEXT"));
}

QString UnstorableValueText(const QString &name)
{
    return QStringLiteral("Der Wert '%1' kann nicht gespeichert werden: er beginnt mit <<<, enthält ein NUL-Zeichen "
                          "oder eine Zeile END_OF_TEXT.").arg(name);
}

namespace {

using detail::IniDocument;

bool sameTime(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

QString unreadable(const QString &path)
{
    return QStringLiteral("Die INI-Datei %1 kann nicht gelesen werden.").arg(path);
}

template <typename Change>
void modify(const QString &path, Change change)
{
    IniDocument doc;
    // A missing file starts as an empty document, but an existing unreadable one throws, so a
    // write never replaces a file it could not parse.
    if (QFileInfo::exists(path) && !detail::LoadIni(path, doc))
        throw EIniFileException(unreadable(path));
    change(doc.ini);
    detail::SaveIni(path, doc);
}

void checkStorable(const QString &key, const QString &value)
{
    if (!IsStorableIniValue(value))
        throw EIniFileException(UnstorableValueText(key));
}

} // namespace

std::shared_ptr<const detail::IniSnapshot> IniFile::current() const
{
    struct stat st{};
    if (::stat(QFile::encodeName(path_).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        cache_.reset();
        return nullptr;
    }
    const bool sameVersion = cache_ && cache_->device == st.st_dev && cache_->inode == st.st_ino
        && cache_->size == st.st_size && sameTime(cache_->modified, st.st_mtim) && sameTime(cache_->changed, st.st_ctim);
    // A null racyData marks a snapshot taken long enough after the last write that unchanged stat
    // data proves an unchanged file.
    if (sameVersion && cache_->racyData.isNull())
        return cache_;
    QByteArray data;
    if (!detail::readFile(path_, data)) {
        cache_.reset();
        return nullptr;
    }
    // Same stat data within the racy window: only identical bytes let the old snapshot stand.
    if (sameVersion && data == cache_->racyData)
        return cache_;
    auto snapshot = std::make_shared<detail::IniSnapshot>();
    if (!detail::parse(data, *snapshot)) {
        cache_.reset();
        return nullptr;
    }
    // File times advance in coarse steps: a write within the last two seconds
    // may be followed by another that leaves them as they are.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec - st.st_mtim.tv_sec < 2 || now.tv_sec - st.st_ctim.tv_sec < 2)
        snapshot->racyData = data.isNull() ? QByteArray("") : data;
    snapshot->device = st.st_dev;
    snapshot->inode = st.st_ino;
    snapshot->size = st.st_size;
    snapshot->modified = st.st_mtim;
    snapshot->changed = st.st_ctim;
    cache_ = snapshot;
    return cache_;
}

bool IniFile::sectionExists(const QString &section) const
{
    const auto doc = current();
    // SimpleIni gives -1 for a missing section, and 0 or more for one that exists, even an empty
    // one.
    return doc && doc->ini.GetSectionSize(section.toUtf8().constData()) >= 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    const auto doc = current();
    return doc && doc->ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr) != nullptr;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const auto doc = current();
    if (!doc)
        return def;
    const char *v = doc->ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    return v ? QString::fromUtf8(v) : def;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    bool ok = false;
    // A missing key reads as an empty string, which fails toInt and gives def; " 42 " gives 42,
    // "0x10" and "4.5" give def.
    const int v = readString(section, key, QString()).trimmed().toInt(&ok, 10);
    return ok ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // def is passed on as 1 or 0, so a missing or non-numeric value returns def itself.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::requireReadable() const
{
    // A missing file passes; only an existing one that current() cannot read or parse throws.
    if (QFileInfo::exists(path_) && !current())
        throw EIniFileException(unreadable(path_));
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    writeStrings(section, {{key, value}});
}

void IniFile::writeStrings(const QString &section, const QList<std::pair<QString, QString>> &values)
{
    // Every value is checked before the file is loaded, so one refused value leaves the file
    // untouched.
    for (const auto &[key, value] : values)
        checkStorable(key, value);
    modify(path_, [&](CSimpleIniA &ini) {
        for (const auto &[key, value] : values)
            ini.SetValue(section.toUtf8().constData(), key.toUtf8().constData(), value.toUtf8().constData());
    });
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    modify(path_, [&](CSimpleIniA &ini) {
        ini.Delete(section.toUtf8().constData(), key.toUtf8().constData(), true);
    });
}

} // namespace platform
