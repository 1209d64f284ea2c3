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

Settings::Settings(SettingsRole user) : user_(user) {}

Settings::~Settings()
{
    if (writeLocked)
        return;
    switch (user_) {
    case SettingsRole::Monitor:
    case SettingsRole::WindowPage:
        writeSettings();
        break;
    case SettingsRole::DevicePage:
        writeMsnList(msns);
        break;
    case SettingsRole::Viewer:
        break;
    }
}

bool Settings::readsL() const { return user_ == SettingsRole::Monitor || user_ == SettingsRole::Viewer; }
bool Settings::readsW() const { return readsL() || user_ == SettingsRole::WindowPage; }
bool Settings::writesL() const { return user_ == SettingsRole::Monitor; }
bool Settings::writesW() const
{
    return user_ == SettingsRole::Monitor || user_ == SettingsRole::WindowPage;
}
bool Settings::writesM() const { return user_ == SettingsRole::Monitor; }

void Settings::showError(const char *operation, const std::exception &e)
{
    platform::ShowError(QStringLiteral("# _LurvikIniValues - ") + QLatin1String(operation) + QStringLiteral("\r\n")
                        + platform::describeException(e));
}

void Settings::setSoundFile(const QString &path)
{
    if (path != soundFile_ && QFileInfo(path).isFile())
        soundFile_ = path;
}

void Settings::setFiles(const QString &iniFile, const QString &section, const QString &appFile,
                               const QString &msnFileName)
{
    iniPath = iniFile;
    iniSection = section;
    programFile = appFile;
    // Without a file name the object holds no MSN list; the bare folder must
    // not be taken for the list file.
    msnListFile = msnFileName.isEmpty()
        ? QString()
        : QFileInfo(iniFile).path() + QLatin1Char('/') + msnFileName;
    readMsnList();
}

// Shows the reason and returns false when the settings file cannot be used.
bool Settings::checkIniFile() const
{
    if (iniPath.isEmpty() || iniSection.isEmpty()) {
        platform::ShowError(kMissingSection);
        return false;
    }
    if (!QFileInfo(iniPath).isFile()) {
        platform::ShowError(kMissingFile);
        return false;
    }
    return true;
}

bool Settings::readSettings()
{
    if (!checkIniFile())
        return false;
    try {
        const platform::IniFile ini(iniPath);
        if (readsL()) {
            startWithSession = ini.readBool(iniSection, QString::fromLatin1(kKeyStartWithSession), false);
            logFilesKept = ini.readInteger(iniSection, QString::fromLatin1(kKeyLogFilesKept), 10);
            logFolder = ini.readString(iniSection, QString::fromLatin1(kKeyLogFolder), QString());
            callerNumberRequired = ini.readBool(iniSection, QString::fromLatin1(kKeyCallerNumberRequired), false);
            knownCallersOnly = ini.readBool(iniSection, QString::fromLatin1(kKeyKnownCallersOnly), false);
            ignoreTelephony = ini.readBool(iniSection, QString::fromLatin1(kKeyIgnoreTelephony), false);
            ignoreFax = ini.readBool(iniSection, QString::fromLatin1(kKeyIgnoreFax), false);
            ignoreData = ini.readBool(iniSection, QString::fromLatin1(kKeyIgnoreData), false);
        }
        if (readsW()) {
            setSoundFile(ini.readString(iniSection, QString::fromLatin1(kKeySoundFile), QString()));
            soundLoops = ini.readBool(iniSection, QString::fromLatin1(kKeySoundLoops), false);
            soundEnabled = ini.readBool(iniSection, QString::fromLatin1(kKeySoundEnabled), false);
            alertSeconds = ini.readInteger(iniSection, QString::fromLatin1(kKeyAlertSeconds), 10);
            contactWindowSeconds = ini.readInteger(iniSection, QString::fromLatin1(kKeyContactWindowSeconds), 10);
            alertWindowEnabled = ini.readBool(iniSection, QString::fromLatin1(kKeyAlertWindowEnabled), true);
            alertClosesItself = ini.readBool(iniSection, QString::fromLatin1(kKeyAlertClosesItself), true);
            alertCorner = ini.readInteger(iniSection, QString::fromLatin1(kKeyAlertCorner), 3);
            endScreenSaver = ini.readBool(iniSection, QString::fromLatin1(kKeyEndScreenSaver), false);
            alertColorScheme = ini.readInteger(iniSection, QString::fromLatin1(kKeyAlertColorScheme), 1);
            alertKind = ini.readInteger(iniSection, QString::fromLatin1(kKeyAlertKind), -1);
        }
    } catch (const std::exception &e) {
        showError("ReadFromIni", e);
        return false;
    }
    return true;
}

bool Settings::writeSettings()
{
    if (writeLocked || !(writesL() || writesW()))
        return true;
    if (!checkIniFile())
        return false;
    try {
        platform::IniFile ini(iniPath);
        if (writesL()) {
            if (!setAutostart(startWithSession))
                startWithSession = false;
            ini.writeBool(iniSection, QString::fromLatin1(kKeyStartWithSession), startWithSession);
            ini.writeInteger(iniSection, QString::fromLatin1(kKeyLogFilesKept), logFilesKept);
            ini.writeString(iniSection, QString::fromLatin1(kKeyLogFolder), logFolder);
            ini.writeBool(iniSection, QString::fromLatin1(kKeyCallerNumberRequired), callerNumberRequired);
            ini.writeBool(iniSection, QString::fromLatin1(kKeyKnownCallersOnly), knownCallersOnly);
            ini.writeBool(iniSection, QString::fromLatin1(kKeyIgnoreTelephony), ignoreTelephony);
            ini.writeBool(iniSection, QString::fromLatin1(kKeyIgnoreFax), ignoreFax);
            ini.writeBool(iniSection, QString::fromLatin1(kKeyIgnoreData), ignoreData);
        }
        if (writesW()) {
            ini.writeString(iniSection, QString::fromLatin1(kKeySoundFile), soundFile_);
            ini.writeBool(iniSection, QString::fromLatin1(kKeySoundLoops), soundLoops);
            ini.writeBool(iniSection, QString::fromLatin1(kKeySoundEnabled), soundEnabled);
            ini.writeInteger(iniSection, QString::fromLatin1(kKeyAlertSeconds), alertSeconds);
            ini.writeInteger(iniSection, QString::fromLatin1(kKeyContactWindowSeconds), contactWindowSeconds);
            ini.writeBool(iniSection, QString::fromLatin1(kKeyAlertWindowEnabled), alertWindowEnabled);
            ini.writeBool(iniSection, QString::fromLatin1(kKeyAlertClosesItself), alertClosesItself);
            ini.writeInteger(iniSection, QString::fromLatin1(kKeyAlertCorner), alertCorner);
            ini.writeBool(iniSection, QString::fromLatin1(kKeyEndScreenSaver), endScreenSaver);
            ini.writeInteger(iniSection, QString::fromLatin1(kKeyAlertColorScheme), alertColorScheme);
            // Only a choice the user made: a file without one follows the session.
            if (alertKind >= 0)
                ini.writeInteger(iniSection, QString::fromLatin1(kKeyAlertKind), alertKind);
        }
        if (writesM())
            return writeMsnList(msns);
    } catch (const std::exception &e) {
        showError("WriteToIni", e);
        return false;
    }
    return true;
}

bool Settings::setAutostart(bool on)
{
    if (programFile.isEmpty())
        return false;
    platform::RegistryKey key;
    if (!key.open(platform::RootKey::LocalMachine, platform::kRunKeyPath, false))
        return false;
    // "lurvik.exe" is registered as "lurvik".
    QString name = QFileInfo(programFile).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.remove(dot, 5);
    if (on) {
        key.writeString(name, programFile);
    } else if (key.valueExists(name)) {
        if (!key.deleteKey(name))
            key.deleteValue(name);
    }
    key.close();
    return true;
}

void Settings::readMsnList()
{
    if (msnListFile.isEmpty() || !QFileInfo(msnListFile).isFile())
        return;
    msns.clear();
    try {
        msns = ReadMsnList(msnListFile);
    } catch (const std::exception &e) {
        showError("ReadMSNSFromFile", e);
    }
}

bool Settings::createMsnFile()
{
    try {
        CreateMsnList(msnListFile);
    } catch (const std::exception &e) {
        showError("CreateMSNFile", e);
        return false;
    }
    return true;
}

bool Settings::writeMsnList(const MsnEntries &list)
{
    // Not emptied first: the list is replaced whole (see WriteMsnList).
    try {
        WriteMsnList(msnListFile, list);
    } catch (const platform::EFCreateError &e) {
        showError("CreateMSNFile", e); // the file could not be made, as before
        return false;
    } catch (const std::exception &e) {
        showError("WriteMSNSToFile", e);
        return false;
    }
    return true;
}

int AlertKindOf(int stored, bool wayland)
{
    if (stored >= 0 && stored <= 2)
        return stored;
    return wayland ? 1 : 0;
}
