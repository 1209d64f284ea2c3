#pragma once
// The alert window and sound page of libsenvaro.so: whether and where the
// monitor shows its alert window, in which colours and for how long, whether
// it ends the screen saver, and which sound it plays.
#include "plugins/common/SettingsPage.h"
#include "shared/Settings.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QToolButton;
class AlertWindow;

namespace senvaro {

// SettingsPageForm: the page of this library.
class SettingsPageForm : public plugin::StoreSettingsPage {
    Q_OBJECT
public:
    explicit SettingsPageForm(QWidget *parent);
    ~SettingsPageForm() override;

    void loadPage() override;
    bool WriteIni() override;

    QTabWidget *tabs;
    QCheckBox *alertWindowCheck;    // show the alert window (IWND)
    QCheckBox *autoHideCheck;    // hide it automatically (CIWNDA)
    QSpinBox *secondsSpin;    // seconds (CLOSE_WND)
    QComboBox *cornerBox;  // position (WND_POS)
    QComboBox *colorSchemeBox;  // colour scheme (WND_COLOR)
    QComboBox *alertKindBox;    // window, desktop notification or both (ALERTKIND)
    QCheckBox *endScreenSaverCheck;    // end the screen saver (OUT_SCSA)
    QCheckBox *playSoundCheck;    // play a sound (PS)
    QLineEdit *soundFileEdit;    // sound file (SOUND)
    QToolButton *browseButton; // soundFileEdit's "Durchsuchen..."
    QCheckBox *loopSoundCheck;    // loop the sound (SOUNDLOOP)
    QToolButton *previewButton;
    Settings *settings() const { return settings_.get(); }
    AlertWindow *preview() const { return preview_; }

    // The folder the file dialog opens first: that of the current sound,
    // else the programs' sounds, else the home folder.
    QString soundStartFolder() const;
    void browseSound();
    void showPreview();

private:
    void fillFields() override;
    void refuse() override;
    void updateAlertGroup();
    void updateSoundGroup();
    // Runs a change handler's store step unless the page is loading.
    template <typename F>
    void changed(F store);

    bool loading_ = true;
    QList<QWidget *> alertGroup_;
    QList<QWidget *> soundGroup_;
    QLabel *secondsLabel_;
    AlertWindow *preview_ = nullptr;
};

} // namespace senvaro
