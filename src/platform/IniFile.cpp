#include "IniFile.h"

#include "Exceptions.h"

#include <QFile>
#include <QSaveFile>
#include "IniStore.h"

namespace platform {
namespace detail {

bool LoadIni(const QString &path, IniDocument &doc)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    return doc.ini.LoadData(data.constData(), size_t(data.size())) >= 0;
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

namespace {

using detail::IniDocument;

struct Loaded : IniDocument {
    bool ok = false;
};

void load(const QString &path, Loaded &out) { out.ok = detail::LoadIni(path, out); }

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

bool IniFile::sectionExists(const QString &section) const
{
    Loaded l;
    load(path_, l);
    return l.ok && l.ini.GetSectionSize(section.toUtf8().constData()) >= 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    Loaded l;
    load(path_, l);
    return l.ok && l.ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr) != nullptr;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    Loaded l;
    load(path_, l);
    if (!l.ok)
        return def;
    const char *v = l.ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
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
