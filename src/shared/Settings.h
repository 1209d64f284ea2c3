#pragma once
// The settings object: the keys of section "MoniOptions" in ISDNStore and the
// list of own numbers in the MSN list file. Every program holds one, but each
// uses only some of the keys: which ones is fixed at construction by the
// program's role, so that e.g. saving the window page never touches the log
// settings and the viewer never writes anything.
#include "MsnList.h"

#include <QString>
#include <exception>


// Who uses the object decides which key groups it reads and writes:
// group L (log and call filter), group W (alert window and sound), group M
// (the MSN list file).
enum class TLurvikIniUser {
    Monitor,    // reads L, W; writes L, W, the Run value and M
    Viewer,     // reads L, W; never writes
    DevicePage, // reads and writes M only
    WindowPage, // reads and writes W only
};

class TLurvikIni {
public:
    explicit TLurvikIni(TLurvikIniUser user);
    // Writes the user's groups unless WriteLocked is set.
    ~TLurvikIni();
    TLurvikIni(const TLurvikIni &) = delete;
    TLurvikIni &operator=(const TLurvikIni &) = delete;

    TLurvikIniUser user() const { return user_; }

    void InitIniValues(const QString &iniFile, const QString &section, const QString &appFile,
                       const QString &msnFileName);
    bool ReadFromIni();
    // False when something could not be written (the error was shown).
    bool WriteToIni();
    bool SetAutoStart(bool on);
    void ReadMSNSFromFile();
    bool WriteMSNSToFile(const TMSNRecordArray &list);
    bool CreateMSNFile();

    // The sound path only changes to an existing file different from the current one.
    const QString &SOUND() const { return SOUND_; }
    void setSOUND(const QString &path);

    QString IniFile;
    QString Section;
    QString AppFile;

    // group L
    bool SYSSTART = false;        // start the monitor with the session (Run value)
    int LOGCOUNT = 10;            // call-log files kept
    QString LOGPATH;              // call-log folder; empty: beside the programs
    bool INCOMING_MSN_ONLY = false; // refuse calls without a caller number
    bool KNOWN_CUSTOMERS_ONLY = false;
    bool IGNORE_INCOMING_TELEPHONY = false;
    bool IGNORE_INCOMING_FAX = false;
    bool IGNORE_INCOMING_DATA = false;

    // group M
    QString MsnFile;
    TMSNRecordArray MSNS;

    // group W (SOUND through its accessors)
    bool SOUNDLOOP = false;       // ring until the call ends
    bool PS = false;              // play the call sound
    int CLOSE_WND = 5;            // seconds the alert window stays
    int CLOSE_WND_CONTACT = 5;    // seconds the viewer's contact window stays
    bool IWND = true;             // show the alert window for a call
    bool CIWNDA = true;           // hide the alert window by itself
    int WND_POS = 3;              // alert window corner
    bool OUT_SCSA = true;         // end the screen saver on a call
    int WND_COLOR = 1;            // alert window colour scheme

    bool WriteLocked = false;

private:
    bool readsL() const;
    bool readsW() const;
    bool writesL() const;
    bool writesW() const;
    bool writesM() const;
    bool checkIniFile() const;
    static void showError(const char *operation, const std::exception &e);

    TLurvikIniUser user_;
    QString SOUND_;
};
