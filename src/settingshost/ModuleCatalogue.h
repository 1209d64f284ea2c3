#pragma once
// The catalogue of settings pages. Whoever installs a module lists it under
// HKEY_LOCAL_MACHINE\Software\Velmora\lurvik\setup\modules (one subkey each,
// value "inipath" naming its description file, relative to the programs'
// folder unless absolute); the description file gives the
// module's group and its page entries, each naming the plug-in library that
// draws the page. The host learns its pages only from here.
#include <QString>
#include <QStringList>

// One page entry as the host shows it.
struct vmAppData {
    QString AppTitle; // title of the program whose settings the page edits
    QString SubTitle; // caption of the entry
    QString DllPath;  // full path of the plug-in library
    QString Group;    // caption of the module's group
};

// What the catalogue hands its modules to (the host's main window).
class CatalogueSink {
public:
    virtual ~CatalogueSink() = default;
    // The module number counts every subkey, skipped ones included.
    virtual bool addModuleGroup(int module, const QString &caption) = 0;
    // Takes ownership of the entry.
    virtual bool addPageEntry(int module, vmAppData *entry) = 0;
};

inline const QString kModulesKey = QStringLiteral("Software\\Velmora\\lurvik\\setup\\modules");

// "subsections" of a description file: items separated by commas or blanks;
// an item holding blanks or commas is enclosed in double quotes ("" inside
// quotes is one quote).
QStringList SplitSubsections(const QString &text);

class ModuleCatalogue {
public:
    explicit ModuleCatalogue(CatalogueSink &sink) : sink_(sink) {}

    // Reads the registry list and every description file, handing the groups
    // and entries to the sink. False after an error (shown in a box); what was
    // handed over before it stays.
    bool build();

    const QStringList &moduleNames() const { return moduleNames_; }
    const QStringList &iniPaths() const { return iniPaths_; }

private:
    bool readModules();
    bool readDescriptionFiles();

    CatalogueSink &sink_;
    QStringList moduleNames_;
    QStringList iniPaths_;
};
