#include "Settings.h"

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kMissingSection = QStringLiteral("INI-Datei nicht definiert oder Sektion ungültig.");
const QString kMissingFile = QStringLiteral("INI-Datei konnte nicht gefunden werden.");

} // namespace

TLurvikIni::TLurvikIni(TLurvikIniUser user) : user_(user) {}

TLurvikIni::~TLurvikIni()
{
    if (WriteLocked)
        return;
    switch (user_) {
    case TLurvikIniUser::Monitor:
    case TLurvikIniUser::WindowPage:
        WriteToIni();
        break;
    case TLurvikIniUser::DevicePage:
        WriteMSNSToFile(MSNS);
        break;
    case TLurvikIniUser::Viewer:
        break;
    }
}

bool TLurvikIni::readsL() const { return user_ == TLurvikIniUser::Monitor || user_ == TLurvikIniUser::Viewer; }
bool TLurvikIni::readsW() const { return readsL() || user_ == TLurvikIniUser::WindowPage; }
bool TLurvikIni::writesL() const { return user_ == TLurvikIniUser::Monitor; }
bool TLurvikIni::writesW() const
{
    return user_ == TLurvikIniUser::Monitor || user_ == TLurvikIniUser::WindowPage;
}
bool TLurvikIni::writesM() const { return user_ == TLurvikIniUser::Monitor; }

void TLurvikIni::showError(const char *operation, const std::exception &e)
{
    platform::ShowError(QStringLiteral("# _LurvikIniValues - ") + QLatin1String(operation) + QStringLiteral("\r\n")
                        + platform::describeException(e));
}

void TLurvikIni::setSOUND(const QString &path)
{
    if (path != SOUND_ && QFileInfo(path).isFile())
        SOUND_ = path;
}

void TLurvikIni::InitIniValues(const QString &iniFile, const QString &section, const QString &appFile,
                               const QString &msnFileName)
{
    IniFile = iniFile;
    Section = section;
    AppFile = appFile;
    // Without a file name the object holds no MSN list; the bare folder must
    // not be taken for the list file.
    MsnFile = msnFileName.isEmpty()
        ? QString()
        : QFileInfo(iniFile).path() + QLatin1Char('/') + msnFileName;
    ReadMSNSFromFile();
}

// Shows the reason and returns false when the settings file cannot be used.
bool TLurvikIni::checkIniFile() const
{
    if (IniFile.isEmpty() || Section.isEmpty()) {
        platform::ShowError(kMissingSection);
        return false;
    }
    if (!QFileInfo(IniFile).isFile()) {
        platform::ShowError(kMissingFile);
        return false;
    }
    return true;
}

bool TLurvikIni::ReadFromIni()
{
    if (!checkIniFile())
        return false;
    try {
        const platform::IniFile ini(IniFile);
        if (readsL()) {
            SYSSTART = ini.readBool(Section, QStringLiteral("SYSSTART"), false);
            LOGCOUNT = ini.readInteger(Section, QStringLiteral("LOGCOUNT"), 10);
            LOGPATH = ini.readString(Section, QStringLiteral("LOGPATH"), QString());
            INCOMING_MSN_ONLY = ini.readBool(Section, QStringLiteral("INCOMING_MSN_ONLY"), false);
            KNOWN_CUSTOMERS_ONLY = ini.readBool(Section, QStringLiteral("KNOWN_CUSTOMERS_ONLY"), false);
            IGNORE_INCOMING_TELEPHONY = ini.readBool(Section, QStringLiteral("IGNORE_INCOMING_TELEPHONY"), false);
            IGNORE_INCOMING_FAX = ini.readBool(Section, QStringLiteral("IGNORE_INCOMING_FAX"), false);
            IGNORE_INCOMING_DATA = ini.readBool(Section, QStringLiteral("IGNORE_INCOMING_DATA"), false);
        }
        if (readsW()) {
            setSOUND(ini.readString(Section, QStringLiteral("SOUND"), QString()));
            SOUNDLOOP = ini.readBool(Section, QStringLiteral("SOUNDLOOP"), false);
            PS = ini.readBool(Section, QStringLiteral("PS"), false);
            CLOSE_WND = ini.readInteger(Section, QStringLiteral("CLOSE_WND"), 10);
            CLOSE_WND_CONTACT = ini.readInteger(Section, QStringLiteral("CLOSE_WND_CONTACT"), 10);
            IWND = ini.readBool(Section, QStringLiteral("IWND"), true);
            CIWNDA = ini.readBool(Section, QStringLiteral("CIWNDA"), true);
            WND_POS = ini.readInteger(Section, QStringLiteral("WND_POS"), 3);
            OUT_SCSA = ini.readBool(Section, QStringLiteral("OUT_SCSA"), false);
            WND_COLOR = ini.readInteger(Section, QStringLiteral("WND_COLOR"), 1);
        }
    } catch (const std::exception &e) {
        showError("ReadFromIni", e);
        return false;
    }
    return true;
}

bool TLurvikIni::WriteToIni()
{
    if (WriteLocked || !(writesL() || writesW()))
        return true;
    if (!checkIniFile())
        return false;
    try {
        platform::IniFile ini(IniFile);
        if (writesL()) {
            if (!SetAutoStart(SYSSTART))
                SYSSTART = false;
            ini.writeBool(Section, QStringLiteral("SYSSTART"), SYSSTART);
            ini.writeInteger(Section, QStringLiteral("LOGCOUNT"), LOGCOUNT);
            ini.writeString(Section, QStringLiteral("LOGPATH"), LOGPATH);
            ini.writeBool(Section, QStringLiteral("INCOMING_MSN_ONLY"), INCOMING_MSN_ONLY);
            ini.writeBool(Section, QStringLiteral("KNOWN_CUSTOMERS_ONLY"), KNOWN_CUSTOMERS_ONLY);
            ini.writeBool(Section, QStringLiteral("IGNORE_INCOMING_TELEPHONY"), IGNORE_INCOMING_TELEPHONY);
            ini.writeBool(Section, QStringLiteral("IGNORE_INCOMING_FAX"), IGNORE_INCOMING_FAX);
            ini.writeBool(Section, QStringLiteral("IGNORE_INCOMING_DATA"), IGNORE_INCOMING_DATA);
        }
        if (writesW()) {
            ini.writeString(Section, QStringLiteral("SOUND"), SOUND_);
            ini.writeBool(Section, QStringLiteral("SOUNDLOOP"), SOUNDLOOP);
            ini.writeBool(Section, QStringLiteral("PS"), PS);
            ini.writeInteger(Section, QStringLiteral("CLOSE_WND"), CLOSE_WND);
            ini.writeInteger(Section, QStringLiteral("CLOSE_WND_CONTACT"), CLOSE_WND_CONTACT);
            ini.writeBool(Section, QStringLiteral("IWND"), IWND);
            ini.writeBool(Section, QStringLiteral("CIWNDA"), CIWNDA);
            ini.writeInteger(Section, QStringLiteral("WND_POS"), WND_POS);
            ini.writeBool(Section, QStringLiteral("OUT_SCSA"), OUT_SCSA);
            ini.writeInteger(Section, QStringLiteral("WND_COLOR"), WND_COLOR);
        }
        if (writesM())
            return WriteMSNSToFile(MSNS);
    } catch (const std::exception &e) {
        showError("WriteToIni", e);
        return false;
    }
    return true;
}

bool TLurvikIni::SetAutoStart(bool on)
{
    if (AppFile.isEmpty())
        return false;
    platform::RegistryKey key;
    if (!key.open(platform::RootKey::LocalMachine, platform::kRunKeyPath, false))
        return false;
    // "lurvik.exe" is registered as "lurvik".
    QString name = QFileInfo(AppFile).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.remove(dot, 5);
    if (on) {
        key.writeString(name, AppFile);
    } else if (key.valueExists(name)) {
        if (!key.deleteKey(name))
            key.deleteValue(name);
    }
    key.close();
    return true;
}

void TLurvikIni::ReadMSNSFromFile()
{
    if (MsnFile.isEmpty() || !QFileInfo(MsnFile).isFile())
        return;
    MSNS.clear();
    try {
        MSNS = ReadMsnList(MsnFile);
    } catch (const std::exception &e) {
        showError("ReadMSNSFromFile", e);
    }
}

bool TLurvikIni::CreateMSNFile()
{
    try {
        CreateMsnList(MsnFile);
    } catch (const std::exception &e) {
        showError("CreateMSNFile", e);
        return false;
    }
    return true;
}

bool TLurvikIni::WriteMSNSToFile(const TMSNRecordArray &list)
{
    // Not emptied first: the list is replaced whole (see WriteMsnList).
    try {
        WriteMsnList(MsnFile, list);
    } catch (const platform::EFCreateError &e) {
        showError("CreateMSNFile", e); // the file could not be made, as before
        return false;
    } catch (const std::exception &e) {
        showError("WriteMSNSToFile", e);
        return false;
    }
    return true;
}
