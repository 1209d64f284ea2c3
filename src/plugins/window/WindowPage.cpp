/*
 * Builds a two-tab settings page over the Settings object in settings_: one tab for the
 * incoming-call alert window and one for the call sound. fillFields fills the widgets while
 * loading_ keeps their change signals from writing back. After that, each edit goes through
 * changed(), which stores it in settings_ and tells the host that changes are pending. WriteIni
 * saves through the Settings object and notifies the other programs; without a Settings object the
 * page disables its controls. A file dialog picks the sound file, and a preview alert window shows
 * the current alert settings.
 */
#include "WindowPage.h"

#include "plugins/window/SoundFileDialog.h"
#include "platform/AppDir.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "widgets/AlertColors.h"
#include "widgets/AlertWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace senvaro {

namespace {

} // namespace

SettingsPageForm::SettingsPageForm(QWidget *parent) : plugin::StoreSettingsPage(parent)
{
    tabs = new QTabWidget(this);
    body()->addWidget(tabs, 1);

    auto *alertTab = new QWidget;
    auto *a = new QGridLayout(alertTab);
    alertWindowCheck = new QCheckBox(QStringLiteral("Infofenster bei eingehenden Anrufen anzeigen"), alertTab);
    autoHideCheck = new QCheckBox(QStringLiteral("Infofenster automatisch ausblenden nach"), alertTab);
    secondsSpin = new QSpinBox(alertTab);
    // Seconds run from 5 to 999; QSpinBox clamps a stored value outside this range when fillFields
    // sets it.
    secondsSpin->setRange(5, 999);
    secondsLabel_ = new QLabel(QStringLiteral("Sekunden"), alertTab);
    auto *posLabel = new QLabel(QStringLiteral("Position des Infofensters"), alertTab);
    cornerBox = new QComboBox(alertTab);
    // The entries' order gives the stored index, from 0 (top left) to 3 (bottom right); fillFields
    // and the preview use the same index.
    cornerBox->addItems({QStringLiteral("oben links"), QStringLiteral("oben rechts"), QStringLiteral("unten links"),
                       QStringLiteral("unten rechts")});
    auto *colorLabel = new QLabel(QStringLiteral("Farbe des Infofensters"), alertTab);
    colorSchemeBox = new QComboBox(alertTab);
    colorSchemeBox->addItems({QStringLiteral("Blau"), QStringLiteral("Silber"), QStringLiteral("Olive"),
                       QStringLiteral("Classic")});
    endScreenSaverCheck = new QCheckBox(QStringLiteral("Bildschirmschoner abschalten"), alertTab);
    auto *kindLabel = new QLabel(QStringLiteral("Anrufe melden als"), alertTab);
    alertKindBox = new QComboBox(alertTab);
    alertKindBox->addItems({QStringLiteral("eigenes Infofenster"), QStringLiteral("Desktop-Benachrichtigung"),
                            QStringLiteral("beides")});
    previewButton = new QToolButton(alertTab);
    previewButton->setText(QStringLiteral("Vorschau"));
    previewButton->setToolTip(QStringLiteral("Infofenster mit diesen Einstellungen zeigen"));
    a->addWidget(alertWindowCheck, 0, 0, 1, 3);
    a->addWidget(autoHideCheck, 1, 0);
    a->addWidget(secondsSpin, 1, 1);
    a->addWidget(secondsLabel_, 1, 2);
    a->addWidget(posLabel, 2, 0);
    a->addWidget(cornerBox, 2, 1, 1, 2);
    a->addWidget(colorLabel, 3, 0);
    a->addWidget(colorSchemeBox, 3, 1, 1, 2);
    a->addWidget(endScreenSaverCheck, 4, 0, 1, 3);
    a->addWidget(kindLabel, 5, 0);
    a->addWidget(alertKindBox, 5, 1, 1, 2);
    a->addWidget(previewButton, 6, 0, Qt::AlignLeft);
    a->setColumnStretch(3, 1);
    a->setRowStretch(7, 1);
    tabs->addTab(alertTab, QStringLiteral(" Infofenster"));
    // These widgets are enabled only while the alert window is on. The seconds field also needs
    // autoHideCheck, so updateAlertGroup sets it, and Vorschau, separately.
    alertGroup_ = {autoHideCheck, cornerBox, colorSchemeBox, endScreenSaverCheck, secondsLabel_, posLabel, colorLabel};

    auto *soundTab = new QWidget;
    auto *s = new QVBoxLayout(soundTab);
    playSoundCheck = new QCheckBox(QStringLiteral("Sound bei eingehenden Anrufen abspielen"), soundTab);
    auto *fileLabel = new QLabel(QStringLiteral("Abzuspielende Sounddatei:"), soundTab);
    auto *fileRow = new QHBoxLayout;
    soundFileEdit = new QLineEdit(soundTab);
    soundFileEdit->setMaxLength(255);
    browseButton = new QToolButton(soundTab);
    browseButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    browseButton->setToolTip(QStringLiteral("Durchsuchen..."));
    fileRow->addWidget(soundFileEdit, 1);
    fileRow->addWidget(browseButton);
    loopSoundCheck = new QCheckBox(QStringLiteral("Sound als Schleife abspielen"), soundTab);
    s->addWidget(playSoundCheck);
    s->addWidget(fileLabel);
    s->addLayout(fileRow);
    s->addWidget(loopSoundCheck);
    s->addStretch(1);
    tabs->addTab(soundTab, QStringLiteral(" Sound"));
    soundGroup_ = {soundFileEdit, browseButton, loopSoundCheck, fileLabel};

    // The check boxes use clicked, which setChecked in fillFields does not emit. The spin box,
    // combo boxes and line edit use value signals that also fire while loading, and changed()
    // ignores those through loading_.
    connect(alertWindowCheck, &QCheckBox::clicked, this, [this](bool on) {
        changed([&] { settings_->alertWindowEnabled = on; updateAlertGroup(); });
    });
    connect(autoHideCheck, &QCheckBox::clicked, this, [this](bool on) {
        changed([&] { settings_->alertClosesItself = on; updateAlertGroup(); });
    });
    connect(secondsSpin, &QSpinBox::valueChanged, this, [this](int v) {
        // One field sets both alertSeconds and contactWindowSeconds.
        changed([&] { settings_->alertSeconds = v; settings_->contactWindowSeconds = v; });
    });
    connect(cornerBox, &QComboBox::currentIndexChanged, this, [this](int i) { changed([&] { settings_->alertCorner = i; }); });
    connect(alertKindBox, &QComboBox::currentIndexChanged, this, [this](int i) { changed([&] { settings_->alertKind = i; }); });
    connect(colorSchemeBox, &QComboBox::currentIndexChanged, this, [this](int i) { changed([&] { settings_->alertColorScheme = i; }); });
    connect(endScreenSaverCheck, &QCheckBox::clicked, this, [this](bool on) { changed([&] { settings_->endScreenSaver = on; }); });
    connect(playSoundCheck, &QCheckBox::clicked, this, [this](bool on) {
        changed([&] { settings_->soundEnabled = on; updateSoundGroup(); });
    });
    connect(soundFileEdit, &QLineEdit::textChanged, this, [this](const QString &t) { changed([&] { settings_->setSoundFile(t); }); });
    connect(loopSoundCheck, &QCheckBox::clicked, this, [this](bool on) { changed([&] { settings_->soundLoops = on; }); });
    connect(browseButton, &QToolButton::clicked, this, &SettingsPageForm::browseSound);
    connect(previewButton, &QToolButton::clicked, this, &SettingsPageForm::showPreview);
}

SettingsPageForm::~SettingsPageForm() { delete preview_; }

template <typename F>
void SettingsPageForm::changed(F store)
{
    // Until fillFields has set every widget, the signals come from filling the page, not from the
    // user.
    if (loading_)
        return;
    if (!settings_) {
        // Without a Settings object the edit is dropped and the page locks its controls.
        refuse();
        return;
    }
    store();
    // (true, true) marks changes as pending; WriteIni sends the same call after a failed save.
    notifyHost(true, true);
}

void SettingsPageForm::updateAlertGroup()
{
    // Requiring the check box to be enabled lets refuse() switch off the whole group by disabling
    // just that box.
    const bool on = alertWindowCheck->isEnabled() && alertWindowCheck->isChecked();
    for (QWidget *w : alertGroup_)
        w->setEnabled(on);
    secondsSpin->setEnabled(on && autoHideCheck->isChecked());
    previewButton->setEnabled(on);
}

void SettingsPageForm::updateSoundGroup()
{
    for (QWidget *w : soundGroup_)
        w->setEnabled(playSoundCheck->isEnabled() && playSoundCheck->isChecked());
}

void SettingsPageForm::refuse()
{
    alertWindowCheck->setEnabled(false);
    playSoundCheck->setEnabled(false);
    updateAlertGroup();
    updateSoundGroup();
    notifyHost(false, false);
}

void SettingsPageForm::loadPage()
{
    loadInfoBox(QStringLiteral("infoboxiwnd.rtf"));
    loadSettings(SettingsRole::WindowPage, QString(), true);
}

void SettingsPageForm::fillFields()
{
    // Without loaded settings loading_ stays true, so every later widget signal is ignored.
    if (!settingsLoaded())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    alertWindowCheck->setChecked(settings_->alertWindowEnabled);
    autoHideCheck->setChecked(settings_->alertClosesItself);
    // Called after both check boxes are set, because the group state reads them.
    updateAlertGroup();
    secondsSpin->setValue(settings_->alertSeconds);
    // An out-of-range position shows as bottom right; for example, a stored 7 selects index 3.
    cornerBox->setCurrentIndex(settings_->alertCorner < 0 || settings_->alertCorner > 3 ? 3 : settings_->alertCorner);
    endScreenSaverCheck->setChecked(settings_->endScreenSaver);
    alertKindBox->setCurrentIndex(AlertKindOf(settings_->alertKind, QGuiApplication::platformName() == QLatin1String("wayland")));
    // An out-of-range colour scheme shows as Silber (index 1).
    colorSchemeBox->setCurrentIndex(settings_->alertColorScheme < 0 || settings_->alertColorScheme > 3 ? 1 : settings_->alertColorScheme);
    playSoundCheck->setChecked(settings_->soundEnabled);
    updateSoundGroup();
    soundFileEdit->setText(settings_->soundFile());
    loopSoundCheck->setChecked(settings_->soundLoops);
    QGuiApplication::restoreOverrideCursor();
    // Cleared only here, after every widget is set, so the signals fired while filling did not
    // count as changes.
    loading_ = false;
    // A freshly filled page has nothing pending.
    notifyHost(false, false);
}

bool SettingsPageForm::WriteIni()
{
    // Locks the page as refuse() does, but also shows an error message and returns false so the
    // save stops.
    if (!settings_) {
        notifyHost(false, false);
        platform::ShowError(QStringLiteral("Objekt ist nicht initialisiert!\r\nVorgang wird abgebrochen."));
        alertWindowCheck->setEnabled(false);
        playSoundCheck->setEnabled(false);
        updateAlertGroup();
        updateSoundGroup();
        return false;
    }
    // writeLocked is cleared only for the writeSettings call and set again whatever that call
    // returns.
    settings_->writeLocked = false;
    const bool written = settings_->writeSettings();
    settings_->writeLocked = true;
    // A save that failed (the settings object showed why) keeps the changes
    // pending, so Übernehmen stays usable and nobody reads a half-done file.
    if (!written) {
        notifyHost(true, true);
        return false;
    }
    // Only after a successful write are the other programs notified and the page marked as having
    // nothing pending.
    notifyPrograms();
    notifyHost(false, false);
    return true;
}

QString SettingsPageForm::soundStartFolder() const
{
    const QString current = soundFileEdit->text();
    // Example: a current sound "/home/u/ring.wav" whose folder exists gives "/home/u". An empty
    // field or a missing folder falls through to the programs' sounds folder, then to home. A
    // relative name resolves against the process's working folder.
    if (!current.isEmpty() && QFileInfo(current).absoluteDir().exists())
        return QFileInfo(current).absolutePath();
    const QString sounds = platform::ProgramsPath(QStringLiteral("sounds"));
    if (QDir(sounds).exists())
        return sounds;
    return QDir::homePath();
}

void SettingsPageForm::browseSound()
{
    SoundFileDialog dialog(this);
    dialog.startDirectory = soundStartFolder();
    dialog.fileTypes = {QStringLiteral("Wavedatei (*.wav)")};
    // exec() runs the dialog modally; only result 1 means Öffnen was pressed.
    dialog.exec();
    if (dialog.result == 1)
        soundFileEdit->setText(dialog.fullPath);
}

void SettingsPageForm::showPreview()
{
    if (!settings_)
        return;
    // The preview window is created once with no parent; later calls reuse it, and the destructor
    // deletes it.
    if (!preview_) {
        preview_ = new AlertWindow;
        preview_->setImages(AlertWindow::defaultImages());
    }
    // Every call reapplies the current settings, so the preview follows unsaved edits.
    preview_->setDisplayTime(settings_->alertMilliseconds());
    preview_->setCorner(AlertCorner(settings_->alertCorner));
    AlertColors colors = preview_->colors();
    // The colours are replaced only when AlertColorScheme returns true for the stored scheme;
    // otherwise the window keeps its present colours.
    if (AlertColorScheme(settings_->alertColorScheme, colors))
        preview_->setColors(colors);
    preview_->beginUpdate();
    preview_->clearMessages();
    // Laid out as the monitor lays out a call.
    preview_->addMessage(QStringList{QStringLiteral("<U>Telefonie (Vorschau)</U><br><br>"),
                                     QStringLiteral("Von: <B>0301234567</B><br><br>"), QStringLiteral("An: Büro")},
                         0, 0);
    preview_->show();
    preview_->setAutoHide(settings_->alertClosesItself);
    preview_->endUpdate();
}

} // namespace senvaro
