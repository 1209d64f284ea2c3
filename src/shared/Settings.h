#pragma once
// The settings object: the keys of section "MoniOptions" in ISDNStore and the
// list of own numbers in the MSN list file. Every program holds one, but each
// uses only some of the keys: which ones is fixed at construction by the
// program's role, so that e.g. saving the window page never touches the log
// settings and the viewer never writes anything.
#include "MsnList.h"

#include <QString>
#include <exception>
#include <optional>

// The keys of section MoniOptions as stored in ISDNStore.
inline constexpr auto kKeyStartWithSession = "SYSSTART"; // start the monitor with the session
inline constexpr auto kKeyLogFilesKept = "LOGCOUNT";
inline constexpr auto kKeyLogFolder = "LOGPATH";
inline constexpr auto kKeyCallerNumberRequired = "INCOMING_MSN_ONLY"; // refuse calls without a caller number
inline constexpr auto kKeyKnownCallersOnly = "KNOWN_CUSTOMERS_ONLY";
inline constexpr auto kKeyIgnoreTelephony = "IGNORE_INCOMING_TELEPHONY";
inline constexpr auto kKeyIgnoreFax = "IGNORE_INCOMING_FAX";
inline constexpr auto kKeyIgnoreData = "IGNORE_INCOMING_DATA";
inline constexpr auto kKeySoundFile = "SOUND";
inline constexpr auto kKeySoundLoops = "SOUNDLOOP";
inline constexpr auto kKeySoundEnabled = "PS"; // play the call sound
inline constexpr auto kKeyAlertSeconds = "CLOSE_WND"; // seconds the alert window stays
inline constexpr auto kKeyContactWindowSeconds = "CLOSE_WND_CONTACT";
inline constexpr auto kKeyAlertWindowEnabled = "IWND"; // show the alert window
inline constexpr auto kKeyAlertClosesItself = "CIWNDA"; // hide the alert window by itself
inline constexpr auto kKeyAlertCorner = "WND_POS";
inline constexpr auto kKeyEndScreenSaver = "OUT_SCSA"; // end the screen saver on a call
inline constexpr auto kKeyAlertColorScheme = "WND_COLOR";
// The country numbers without a country code belong to ("49"); block rules
// and calling numbers are compared in international form.
inline constexpr auto kKeyCountryCode = "COUNTRYCODE";
// A country calling code as the settings take it: one to three digits, no
// leading 0 ("49", "1", "353").
bool IsCountryCode(const QString &digits);
inline constexpr auto kKeyAlertKind = "ALERTKIND"; // 0 window, 1 desktop notification, 2 both
inline constexpr auto kSettingsSection = "MoniOptions";

// Who uses the object decides which key groups it reads and writes:
// group L (log and call filter), group W (alert window and sound), group M
// (the MSN list file).
enum class SettingsRole {
    Monitor,    // reads L, W; writes L, W, the Run value and M
    Viewer,     // reads L, W; never writes
    DevicePage, // reads and writes M and COUNTRYCODE
    WindowPage, // reads and writes W only
};

// Where call alerts go (kKeyAlertKind): the stored choice, or the session's
// default when none is stored or it is out of range: desktop notifications
// on Wayland, where a window cannot place itself in a corner, else the window.
int AlertKindOf(int stored, bool wayland);

class Settings {
public:
    explicit Settings(SettingsRole user);
    // Writes the user's groups unless WriteLocked is set.
    ~Settings();
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    SettingsRole user() const { return user_; }

    void setFiles(const QString &iniFile, const QString &section, const QString &appFile,
                       const QString &msnFileName);
    // False when the file is missing or cannot be read (the error was shown).
    bool readSettings();
    // False when something could not be written (the error was shown). All
    // keys go to the file in one replacement of it.
    bool writeSettings();
    bool setAutostart(bool on);
    // False when the list file exists but could not be read (the error was
    // shown); a missing file keeps the list.
    bool readMsnList();
    // True unless the last read of the list file failed: a list that was not
    // read is never written over it.
    bool msnListRead() const { return unreadMsnFile_.isEmpty() || unreadMsnFile_ != msnListFile; }
    bool writeMsnList(const MsnEntries &list);
    bool createMsnFile();

    // The sound path only changes to an existing file different from the current one.
    const QString &soundFile() const { return soundFile_; }
    void setSoundFile(const QString &path);

    // The alert window's display time: alertSeconds in milliseconds, within int.
    int alertMilliseconds() const;

    QString iniPath;
    QString iniSection;
    QString programFile;

    // group L
    bool startWithSession = false;        // start the monitor with the session (Run value)
    int logFilesKept = 10;            // call-log files kept
    QString logFolder;              // call-log folder; empty: beside the programs
    bool callerNumberRequired = false; // refuse calls without a caller number
    bool knownCallersOnly = false;
    bool ignoreTelephony = false;
    bool ignoreFax = false;
    bool ignoreData = false;
    QString countryCode = QStringLiteral("49"); // numbers' country; written by the device page only

    // group M
    QString msnListFile;
    MsnEntries msns;

    // group W (SOUND through its accessors)
    bool soundLoops = false;       // ring until the call ends
    bool soundEnabled = false;              // play the call sound
    int alertSeconds = 5;            // seconds the alert window stays
    int contactWindowSeconds = 5;    // seconds the viewer's contact window stays
    bool alertWindowEnabled = true;             // show the alert window for a call
    bool alertClosesItself = true;           // hide the alert window by itself
    int alertCorner = 3;              // alert window corner
    bool endScreenSaver = true;         // end the screen saver on a call
    int alertColorScheme = 1;            // alert window colour scheme
    int alertKind = -1;                  // where alerts go; -1: the session's default

    bool writeLocked = false;

private:
    bool readsL() const;
    bool readsW() const;
    bool writesL() const;
    bool writesW() const;
    bool writesM() const;
    bool usesCountryCode() const;
    bool checkIniFile() const;
    static void showError(const char *operation, const std::exception &e);

    SettingsRole user_;
    QString soundFile_;
    // SOUND as stored (maybe a file missing now, on an unplugged drive) and
    // the path in force after that read: unless a new file was chosen since,
    // the stored value is written back unchanged.
    std::optional<QString> storedSoundFile_;
    QString soundFileAtRead_;
    QString unreadMsnFile_; // the list file whose last read failed
};
