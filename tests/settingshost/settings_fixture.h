/*
 * Builds a throwaway programs folder that the settings host and its plug-in pages load from, and
 * provides helpers for driving modal dialogs. SettingsFolder's constructor creates app, reg and rt
 * below a temporary directory and points the program's environment variables at them. It then
 * links the two built plug-ins into app, writes their description files and the settings store,
 * and records the description files in the registry hive through setModules. whenModal and
 * findByText let a test answer a dialog that blocks inside exec() and find that dialog's widgets
 * by caption.
 */
#pragma once
// A private programs' folder for the settings host and its pages: the real
// plug-ins linked in from the build, the module description files, a
// registry hive listing them, a settings file and an MSN list; plus helpers
// to answer the modal dialogs a click opens.
#include "common/LogRecords.h"

#include "common/QtTestApplication.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace settingstest {
using testcommon::msnRecord;

// Build folder that holds the real plug-in libraries, fixed at compile time through
// VELMORA_APP_DIR; the constructor links to these files instead of copying them.
inline const QString kAppDir = QStringLiteral(VELMORA_APP_DIR);


// As an inline variable it is initialised once for the whole test program during static
// initialisation, before any test creates widgets.
inline const auto *const kQtEnvironment = testcommon::AddQtApplication<QApplication>("settings_test");

// One 52-byte record, built here independently of the settings code.
inline const QByteArray kIsdnStore = "[MoniOptions]\r\nSYSSTART=0\r\nLOGCOUNT=10\r\nSOUND=\r\nSOUNDLOOP=0\r\nPS=0\r\n"
                                     "CLOSE_WND=7\r\nCLOSE_WND_CONTACT=9\r\nIWND=1\r\nCIWNDA=1\r\nWND_POS=2\r\n"
                                     "OUT_SCSA=0\r\nWND_COLOR=0\r\n";

class SettingsFolder {
public:
    SettingsFolder()
    {
        root_ = tmp_.path();
        app_ = root_ + QStringLiteral("/app");
        for (const char *d : {"app", "reg", "rt"})
            QDir().mkpath(root_ + QLatin1Char('/') + QLatin1String(d));
        ::chmod(QFile::encodeName(root_ + QStringLiteral("/rt")).constData(), 0700);
        // These redirect the programs folder and the registry folder for everything the process
        // looks up afterwards, so they must be set before any settings code runs.
        qputenv("VELMORA_APPDIR", QFile::encodeName(app_));
        qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(root_ + QStringLiteral("/reg")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root_ + QStringLiteral("/rt")));
        // Symbolic links keep the pages loading the libraries of the current build; the fname
        // entries written below name these same files.
        for (const char *lib : {"libdoravel.so", "libsenvaro.so"})
            QFile::link(kAppDir + QLatin1Char('/') + QLatin1String(lib), app_ + QLatin1Char('/') + QLatin1String(lib));
        write(QStringLiteral("ISDNStore"), kIsdnStore);
        // Each description file has a currentsection giving its group and subsections, and one
        // section per subsection whose fname names the library that provides the page.
        write(QStringLiteral("doravel.ini"), "[currentsection]\ngroup=ISDN-Anschluss\napptitle=Velmora Lurvik\n"
                                             "subsections=msn\n[msn]\nsubtitle=Eigene Rufnummern (MSN)\n"
                                             "fname=libdoravel.so\n");
        write(QStringLiteral("senvaro.ini"), "[currentsection]\ngroup=Anrufanzeige\napptitle=Velmora Lurvik\n"
                                             "subsections=\"Infofenster und Sound\"\n[Infofenster und Sound]\n"
                                             "subtitle=Infofenster und Sound\nfname=libsenvaro.so\n");
        // Registers both description files, so doravel's group becomes m0 and senvaro's becomes
        // m1.
        setModules({QStringLiteral("doravel.ini"), QStringLiteral("senvaro.ini")});
    }
    ~SettingsFolder()
    {
        for (const char *v : {"VELMORA_APPDIR", "VELMORA_REGISTRY_DIR"})
            qunsetenv(v);
    }

    const QString &root() const { return root_; }
    const QString &app() const { return app_; }
    QString path(const QString &name) const { return app_ + QLatin1Char('/') + name; }
    // On failure, ASSERT_TRUE inside a void helper ends only this call and not the calling test,
    // although the failure is still recorded.
    void write(const QString &name, const QByteArray &content) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(path(name));
        // A file that cannot be opened reads as the marker text instead of as empty, so a test can
        // tell a missing file from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The catalogue: one module per description file (given by name in app/).
    void setModules(const QStringList &files) const
    {
        // The hive is rebuilt from scratch on each call: one parent key, then subkeys m0, m1, … in
        // list order, each holding an absolute inipath. An empty list leaves only the parent key.
        QByteArray hive = "[Software\\Velmora\\lurvik\\setup\\modules]\n";
        for (int i = 0; i < files.size(); ++i)
            hive += "[Software\\Velmora\\lurvik\\setup\\modules\\m" + QByteArray::number(i) + "]\ninipath="
                + path(files[i]).toUtf8() + "\n";
        QFile f(root_ + QStringLiteral("/reg/HKEY_LOCAL_MACHINE.ini"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(hive);
    }

private:
    QTemporaryDir tmp_;
    QString root_, app_;
};

// Runs `answer` on the next modal dialog once it is open (inside its exec()).
inline void whenModal(std::function<void(QWidget *)> answer)
{
    auto *timer = new QTimer;
    // Polls every 10 ms because the dialog becomes the active modal widget only after exec() has
    // started its own event loop, and this timer keeps firing inside that loop.
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        // The timer is stopped before answer runs, so a second modal dialog opened by answer is
        // not handled by this same timer.
        timer->stop();
        timer->deleteLater();
        answer(w);
    });
    timer->start();
}

template <typename T>
T *findByText(QWidget *root, const QString &text)
{
    // findChildren searches the whole tree below root, so when several widgets share the caption
    // the first one in its order wins; nullptr if none matches.
    for (T *w : root->findChildren<T *>())
        if (w->text() == text)
            return w;
    return nullptr;
}

} // namespace settingstest
