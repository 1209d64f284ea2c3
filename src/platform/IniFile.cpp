#include "IniFile.h"

#include "Exceptions.h"

#include <QFile>
#include <QSaveFile>

#include <atomic>
#include "IniStore.h"

namespace platform {
namespace detail {

namespace {
std::atomic<int> g_iniParses{0};
}

bool parse(const QByteArray &data, IniDocument &doc)
{
    ++g_iniParses;
    return doc.ini.LoadData(data.constData(), size_t(data.size())) >= 0;
}

bool readFile(const QString &path, QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    data = f.readAll();
    return f.error() == QFile::NoError;
}

bool LoadIni(const QString &path, IniDocument &doc)
{
    QByteArray data;
    return readFile(path, data) && parse(data, doc);
}

void SaveIni(const QString &path, IniDocument &doc)
{
    std::string text;
    if (doc.ini.Save(text) < 0)
        throw EIniFileException(QStringLiteral("Die INI-Datei %1 konnte nicht geschrieben werden.").arg(path));
    QSaveFile f(path);
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !f.commit())
        throw EIniFileException(QStringLiteral("Die INI-Datei %1 konnte nicht geschrieben werden: %2")
                                    .arg(path, f.errorString()));
}

} // namespace detail

int IniParseCount() { return detail::g_iniParses.load(); }

namespace {

using detail::IniDocument;

bool sameTime(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

template <typename Change>
void modify(const QString &path, Change change)
{
    IniDocument doc;
    if (QFile::exists(path) && !detail::LoadIni(path, doc))
        throw EIniFileException(QStringLiteral("Die INI-Datei %1 konnte nicht gelesen werden.").arg(path));
    change(doc.ini);
    detail::SaveIni(path, doc);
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
    if (sameVersion && cache_->racyData.isNull())
        return cache_;
    QByteArray data;
    if (!detail::readFile(path_, data)) {
        cache_.reset();
        return nullptr;
    }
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
    const int v = readString(section, key, QString()).trimmed().toInt(&ok, 10);
    return ok ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    modify(path_, [&](CSimpleIniA &ini) {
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
