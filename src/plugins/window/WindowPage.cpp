#include "WindowPage.h"

#include "FileOpenDialog.h"
#include "platform/AppDir.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "widgets/AlertColors.h"
#include "widgets/TAdvAlertWindow.h"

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

TLurvik_Stp::TLurvik_Stp(QWidget *parent) : plugin::StoreSettingsPage(parent)
{
    RzPageControl1 = new QTabWidget(this);
    body()->addWidget(RzPageControl1, 1);

    auto *alertTab = new QWidget;
    auto *a = new QGridLayout(alertTab);
    rzcb1 = new QCheckBox(QStringLiteral("Infofenster bei eingehenden Anrufen anzeigen"), alertTab);
    rzcb2 = new QCheckBox(QStringLiteral("Infofenster automatisch ausblenden nach"), alertTab);
    RZspe1 = new QSpinBox(alertTab);
    RZspe1->setRange(5, 999);
    secondsLabel_ = new QLabel(QStringLiteral("Sekunden"), alertTab);
    auto *posLabel = new QLabel(QStringLiteral("Position des Infofensters"), alertTab);
    RzCoBo1 = new QComboBox(alertTab);
    RzCoBo1->addItems({QStringLiteral("oben links"), QStringLiteral("oben rechts"), QStringLiteral("unten links"),
                       QStringLiteral("unten rechts")});
    auto *colorLabel = new QLabel(QStringLiteral("Farbe des Infofensters"), alertTab);
    RzCoBo2 = new QComboBox(alertTab);
    RzCoBo2->addItems({QStringLiteral("Blau"), QStringLiteral("Silber"), QStringLiteral("Olive"),
                       QStringLiteral("Classic")});
    rzcb3 = new QCheckBox(QStringLiteral("Bildschirmschoner abschalten"), alertTab);
    previewButton = new QToolButton(alertTab);
    previewButton->setText(QStringLiteral("Vorschau"));
    previewButton->setToolTip(QStringLiteral("Infofenster mit diesen Einstellungen zeigen"));
    a->addWidget(rzcb1, 0, 0, 1, 3);
    a->addWidget(rzcb2, 1, 0);
    a->addWidget(RZspe1, 1, 1);
    a->addWidget(secondsLabel_, 1, 2);
    a->addWidget(posLabel, 2, 0);
    a->addWidget(RzCoBo1, 2, 1, 1, 2);
    a->addWidget(colorLabel, 3, 0);
    a->addWidget(RzCoBo2, 3, 1, 1, 2);
    a->addWidget(rzcb3, 4, 0, 1, 3);
    a->addWidget(previewButton, 5, 0, Qt::AlignLeft);
    a->setColumnStretch(3, 1);
    a->setRowStretch(6, 1);
    RzPageControl1->addTab(alertTab, QStringLiteral(" Infofenster"));
    alertGroup_ = {rzcb2, RzCoBo1, RzCoBo2, rzcb3, secondsLabel_, posLabel, colorLabel};

    auto *soundTab = new QWidget;
    auto *s = new QVBoxLayout(soundTab);
    rzcb4 = new QCheckBox(QStringLiteral("Sound bei eingehenden Anrufen abspielen"), soundTab);
    auto *fileLabel = new QLabel(QStringLiteral("Abzuspielende Sounddatei:"), soundTab);
    auto *fileRow = new QHBoxLayout;
    rzBE1 = new QLineEdit(soundTab);
    rzBE1->setMaxLength(255);
    browseButton = new QToolButton(soundTab);
    browseButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    browseButton->setToolTip(QStringLiteral("Durchsuchen..."));
    fileRow->addWidget(rzBE1, 1);
    fileRow->addWidget(browseButton);
    rzcb5 = new QCheckBox(QStringLiteral("Sound als Schleife abspielen"), soundTab);
    s->addWidget(rzcb4);
    s->addWidget(fileLabel);
    s->addLayout(fileRow);
    s->addWidget(rzcb5);
    s->addStretch(1);
    RzPageControl1->addTab(soundTab, QStringLiteral(" Sound"));
    soundGroup_ = {rzBE1, browseButton, rzcb5, fileLabel};

    connect(rzcb1, &QCheckBox::clicked, this, [this](bool on) {
        changed([&] { ini_->IWND = on; updateAlertGroup(); });
    });
    connect(rzcb2, &QCheckBox::clicked, this, [this](bool on) {
        changed([&] { ini_->CIWNDA = on; updateAlertGroup(); });
    });
    connect(RZspe1, &QSpinBox::valueChanged, this, [this](int v) {
        changed([&] { ini_->CLOSE_WND = v; ini_->CLOSE_WND_CONTACT = v; });
    });
    connect(RzCoBo1, &QComboBox::currentIndexChanged, this, [this](int i) { changed([&] { ini_->WND_POS = i; }); });
    connect(RzCoBo2, &QComboBox::currentIndexChanged, this, [this](int i) { changed([&] { ini_->WND_COLOR = i; }); });
    connect(rzcb3, &QCheckBox::clicked, this, [this](bool on) { changed([&] { ini_->OUT_SCSA = on; }); });
    connect(rzcb4, &QCheckBox::clicked, this, [this](bool on) {
        changed([&] { ini_->PS = on; updateSoundGroup(); });
    });
    connect(rzBE1, &QLineEdit::textChanged, this, [this](const QString &t) { changed([&] { ini_->setSOUND(t); }); });
    connect(rzcb5, &QCheckBox::clicked, this, [this](bool on) { changed([&] { ini_->SOUNDLOOP = on; }); });
    connect(browseButton, &QToolButton::clicked, this, &TLurvik_Stp::browseSound);
    connect(previewButton, &QToolButton::clicked, this, &TLurvik_Stp::showPreview);
}

TLurvik_Stp::~TLurvik_Stp() { delete preview_; }

template <typename F>
void TLurvik_Stp::changed(F store)
{
    if (loading_)
        return;
    if (!ini_) {
        refuse();
        return;
    }
    store();
    notifyHost(true, true);
}

void TLurvik_Stp::updateAlertGroup()
{
    const bool on = rzcb1->isEnabled() && rzcb1->isChecked();
    for (QWidget *w : alertGroup_)
        w->setEnabled(on);
    RZspe1->setEnabled(on && rzcb2->isChecked());
    previewButton->setEnabled(on);
}

void TLurvik_Stp::updateSoundGroup()
{
    for (QWidget *w : soundGroup_)
        w->setEnabled(rzcb4->isEnabled() && rzcb4->isChecked());
}

void TLurvik_Stp::refuse()
{
    rzcb1->setEnabled(false);
    rzcb4->setEnabled(false);
    updateAlertGroup();
    updateSoundGroup();
    notifyHost(false, false);
}

void TLurvik_Stp::FormShow()
{
    loadInfoBox(QStringLiteral("infoboxiwnd.rtf"));
    loadSettings(TLurvikIniUser::WindowPage, QString(), true);
}

void TLurvik_Stp::SetValuesToFields()
{
    if (!settingsLoaded())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    rzcb1->setChecked(ini_->IWND);
    rzcb2->setChecked(ini_->CIWNDA);
    updateAlertGroup();
    RZspe1->setValue(ini_->CLOSE_WND);
    RzCoBo1->setCurrentIndex(ini_->WND_POS < 0 || ini_->WND_POS > 3 ? 3 : ini_->WND_POS);
    rzcb3->setChecked(ini_->OUT_SCSA);
    RzCoBo2->setCurrentIndex(ini_->WND_COLOR < 0 || ini_->WND_COLOR > 3 ? 1 : ini_->WND_COLOR);
    rzcb4->setChecked(ini_->PS);
    updateSoundGroup();
    rzBE1->setText(ini_->SOUND());
    rzcb5->setChecked(ini_->SOUNDLOOP);
    QGuiApplication::restoreOverrideCursor();
    loading_ = false;
    notifyHost(false, false);
}

bool TLurvik_Stp::WriteIni()
{
    if (!ini_) {
        notifyHost(false, false);
        platform::ShowError(QStringLiteral("Objekt ist nicht initialisiert!\r\nVorgang wird abgebrochen."));
        rzcb1->setEnabled(false);
        rzcb4->setEnabled(false);
        updateAlertGroup();
        updateSoundGroup();
        return false;
    }
    ini_->WriteLocked = false;
    const bool written = ini_->WriteToIni();
    ini_->WriteLocked = true;
    // A save that failed (the settings object showed why) keeps the changes
    // pending, so Übernehmen stays usable and nobody reads a half-done file.
    if (!written) {
        notifyHost(true, true);
        return false;
    }
    notifyPrograms();
    notifyHost(false, false);
    return true;
}

QString TLurvik_Stp::soundStartFolder() const
{
    const QString current = rzBE1->text();
    if (!current.isEmpty() && QFileInfo(current).absoluteDir().exists())
        return QFileInfo(current).absolutePath();
    const QString sounds = platform::ProgramsPath(QStringLiteral("sounds"));
    if (QDir(sounds).exists())
        return sounds;
    return QDir::homePath();
}

void TLurvik_Stp::browseSound()
{
    TvmFileOpenDialog dialog(this);
    dialog.startDirectory = soundStartFolder();
    dialog.fileTypes = {QStringLiteral("Wavedatei (*.wav)")};
    dialog.exec();
    if (dialog.result == 1)
        rzBE1->setText(dialog.fullPath);
}

void TLurvik_Stp::showPreview()
{
    if (!ini_)
        return;
    if (!preview_) {
        preview_ = new TAdvAlertWindow;
        preview_->setImages(TAdvAlertWindow::defaultImages());
    }
    preview_->setDisplayTime(ini_->CLOSE_WND * 1000);
    preview_->setCorner(AlertCorner(ini_->WND_POS));
    TAlertColors colors = preview_->colors();
    if (AlertColorScheme(ini_->WND_COLOR, colors))
        preview_->setColors(colors);
    preview_->beginUpdate();
    preview_->clearMessages();
    // Laid out as the monitor lays out a call.
    preview_->addMessage(QStringList{QStringLiteral("<U>Telefonie (Vorschau)</U><br><br>"),
                                     QStringLiteral("Von: <B>0301234567</B><br><br>"), QStringLiteral("An: Büro")},
                         0, 0);
    preview_->show();
    preview_->setAutoHide(ini_->CIWNDA);
    preview_->endUpdate();
}

} // namespace senvaro
