/*
 * Reads and writes the program settings in one section of an INI file and the MSN list in a file
 * beside it. The role given at construction decides, through the readsX/writesX checks, which key
 * groups each step touches. setFiles must come first: it sets the paths and reads the MSN list.
 * readSettings then fills the fields, and writeSettings writes them back in one call together with
 * the autostart value and the list; the destructor also calls it unless writeLocked is set. Errors
 * are shown in a message box and reported as false. A failed list read blocks later writes of the
 * list to that file.
 */
#include "Settings.h"

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace {

const QString kMissingSection = QStringLiteral("INI-Datei nicht definiert oder Sektion ungültig.");
const QString kMissingFile = QStringLiteral("INI-Datei konnte nicht gefunden werden.");

} // namespace

Settings::Settings(SettingsRole user) : user_(user) {}

// Saves on destruction by role: Monitor and WindowPage through writeSettings, DevicePage only its
// MSN list, Viewer nothing.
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
bool Settings::usesCountryCode() const { return user_ == SettingsRole::DevicePage; }

bool IsCountryCode(const QString &digits)
{
    // One to three digits, the first not 0: "49" and "353" match, "049" and "1234" do not.
    static const QRegularExpression code(QStringLiteral("^[1-9][0-9]{0,2}$"));
    return code.match(digits).hasMatch();
}

void Settings::showError(const char *operation, const std::exception &e)
{
    platform::ShowError(QStringLiteral("# _LurvikIniValues - ") + QLatin1String(operation) + QStringLiteral("\r\n")
                        + platform::describeException(e));
}

void Settings::setSoundFile(const QString &path)
{
    // An empty or missing path is never taken, so a stored file that is gone leaves the current
    // path as it was.
    if (path != soundFile_ && QFileInfo(path).isFile())
        soundFile_ = path;
}

int Settings::alertMilliseconds() const
{
    // Multiplied in 64 bits so large values cannot overflow: 3,000,000 s gives 3,000,000,000,
    // which is clamped to INT_MAX; negative seconds give 0.
    return int(std::clamp<qint64>(qint64(alertSeconds) * 1000, 0, INT_MAX));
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
    // The list is read at once, so msns and the read-failure mark belong to the new file;
    // "/data/store.ini" with "msn.txt" reads "/data/msn.txt".
    readMsnList();
}

// Shows the reason and returns false when the settings file cannot be used.
bool Settings::checkIniFile() const
{
    // Both checks show their message themselves, so callers only pass the false on.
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
        ini.requireReadable();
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
        // The country code is read by Monitor, Viewer and DevicePage, but written only by
        // DevicePage.
        if (readsL() || usesCountryCode())
            countryCode = ini.readString(iniSection, QString::fromLatin1(kKeyCountryCode), QStringLiteral("49"));
        if (readsW()) {
            // The raw stored value is kept apart from the path in force. setSoundFile may refuse
            // it, for example a file on a drive not present now, and writeSettings then writes the
            // raw value back.
            const QString storedSound = ini.readString(iniSection, QString::fromLatin1(kKeySoundFile), QString());
            setSoundFile(storedSound);
            storedSoundFile_ = storedSound;
            soundFileAtRead_ = soundFile_;
            soundLoops = ini.readBool(iniSection, QString::fromLatin1(kKeySoundLoops), false);
            soundEnabled = ini.readBool(iniSection, QString::fromLatin1(kKeySoundEnabled), false);
            alertSeconds = ini.readInteger(iniSection, QString::fromLatin1(kKeyAlertSeconds), 10);
            contactWindowSeconds = ini.readInteger(iniSection, QString::fromLatin1(kKeyContactWindowSeconds), 10);
            alertWindowEnabled = ini.readBool(iniSection, QString::fromLatin1(kKeyAlertWindowEnabled), true);
            alertClosesItself = ini.readBool(iniSection, QString::fromLatin1(kKeyAlertClosesItself), true);
            alertCorner = ini.readInteger(iniSection, QString::fromLatin1(kKeyAlertCorner), 3);
            endScreenSaver = ini.readBool(iniSection, QString::fromLatin1(kKeyEndScreenSaver), false);
            alertColorScheme = ini.readInteger(iniSection, QString::fromLatin1(kKeyAlertColorScheme), 1);
            // -1 when the key is absent: no choice is stored, and AlertKindOf then picks by
            // session.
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
    // A Viewer returns true here at once; DevicePage passes only through usesCountryCode.
    if (writeLocked || !(writesL() || writesW() || usesCountryCode()))
        return true;
    if (!checkIniFile())
        return false;
    try {
        platform::IniFile ini(iniPath);
        QList<std::pair<QString, QString>> values;
        const auto add = [&](const char *key, const QString &value) { values.append({QString::fromLatin1(key), value}); };
        const auto number = [](int v) { return QString::number(v); };
        const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
        if (writesL()) {
            // When the Run value cannot be set, the flag is stored as off, so the file does not
            // claim an autostart that is not registered.
            if (!setAutostart(startWithSession))
                startWithSession = false;
            add(kKeyStartWithSession, flag(startWithSession));
            add(kKeyLogFilesKept, number(logFilesKept));
            add(kKeyLogFolder, logFolder);
            add(kKeyCallerNumberRequired, flag(callerNumberRequired));
            add(kKeyKnownCallersOnly, flag(knownCallersOnly));
            add(kKeyIgnoreTelephony, flag(ignoreTelephony));
            add(kKeyIgnoreFax, flag(ignoreFax));
            add(kKeyIgnoreData, flag(ignoreData));
        }
        if (usesCountryCode())
            add(kKeyCountryCode, countryCode);
        // Trace: SOUND is read as "E:/ring.wav", which is missing, so soundFile_ and
        // soundFileAtRead_ both stay "". Nothing changes, so "E:/ring.wav" is written back. After
        // setSoundFile with an existing "C:/a.wav" the paths differ and "C:/a.wav" is written.
        // Without a prior read storedSoundFile_ is empty and soundFile_ is written.
        const bool soundKept = storedSoundFile_ && soundFile_ == soundFileAtRead_;
        const QString sound = soundKept ? *storedSoundFile_ : soundFile_;
        if (writesW()) {
            add(kKeySoundFile, sound);
            add(kKeySoundLoops, flag(soundLoops));
            add(kKeySoundEnabled, flag(soundEnabled));
            add(kKeyAlertSeconds, number(alertSeconds));
            add(kKeyContactWindowSeconds, number(contactWindowSeconds));
            add(kKeyAlertWindowEnabled, flag(alertWindowEnabled));
            add(kKeyAlertClosesItself, flag(alertClosesItself));
            add(kKeyAlertCorner, number(alertCorner));
            add(kKeyEndScreenSaver, flag(endScreenSaver));
            add(kKeyAlertColorScheme, number(alertColorScheme));
            // Only a choice the user made: a file without one follows the session.
            if (alertKind >= 0)
                add(kKeyAlertKind, number(alertKind));
        }
        if (!values.isEmpty()) {
            ini.writeStrings(iniSection, values);
            // After a successful write, the written sound becomes the new stored value, so a later
            // save compares against it.
            if (writesW()) {
                storedSoundFile_ = sound;
                soundFileAtRead_ = soundFile_;
            }
        }
        // The MSN list is written after the INI keys, and its result becomes the result of the
        // whole save.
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
    // Without the program path nothing can be registered; false makes writeSettings store
    // autostart as off.
    if (programFile.isEmpty())
        return false;
    platform::RegistryKey key;
    if (!key.open(platform::RootKey::LocalMachine, platform::kRunKeyPath, false))
        return false;
    // "lurvik.exe" is registered as "lurvik".
    QString name = QFileInfo(programFile).fileName();
    // The dot and at most four following characters are cut: for "app.exe" the dot is at 3, and
    // remove(3, 5) leaves "app".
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

bool Settings::readMsnList()
{
    // No list file name or no file: the result is true and msns is left as it is.
    if (msnListFile.isEmpty() || !QFileInfo(msnListFile).isFile())
        return true;
    // Cleared first, so a read that throws leaves an empty list, and unreadMsnFile_ marks that
    // file so writeMsnList refuses to overwrite it.
    msns.clear();
    try {
        msns = ReadMsnList(msnListFile);
    } catch (const std::exception &e) {
        unreadMsnFile_ = msnListFile;
        showError("ReadMSNSFromFile", e);
        return false;
    }
    // A successful read lifts the block for the file.
    unreadMsnFile_.clear();
    return true;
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
    // An empty list lets every call through: what could not be read (another
    // program was writing it) is never replaced by what this object holds.
    if (!msnListRead()) {
        showError("WriteMSNSToFile", platform::EWriteError(
                      QStringLiteral("Die MSN-Liste %1 wurde nicht gelesen und wird nicht überschrieben.").arg(msnListFile)));
        return false;
    }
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
    // Values 0 to 2 are kept; anything else falls back: -1 on Wayland gives 1, and 5 elsewhere
    // gives 0.
    if (stored >= 0 && stored <= 2)
        return stored;
    return wayland ? 1 : 0;
}
