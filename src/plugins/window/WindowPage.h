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
class TAdvAlertWindow;

namespace senvaro {

// TLurvik_Stp: the page of this library.
class TLurvik_Stp : public plugin::StoreSettingsPage {
    Q_OBJECT
public:
    explicit TLurvik_Stp(QWidget *parent);
    ~TLurvik_Stp() override;

    void FormShow() override;
    bool WriteIni() override;

    QTabWidget *RzPageControl1;
    QCheckBox *rzcb1;    // show the alert window (IWND)
    QCheckBox *rzcb2;    // hide it automatically (CIWNDA)
    QSpinBox *RZspe1;    // seconds (CLOSE_WND)
    QComboBox *RzCoBo1;  // position (WND_POS)
    QComboBox *RzCoBo2;  // colour scheme (WND_COLOR)
    QCheckBox *rzcb3;    // end the screen saver (OUT_SCSA)
    QCheckBox *rzcb4;    // play a sound (PS)
    QLineEdit *rzBE1;    // sound file (SOUND)
    QToolButton *browseButton; // rzBE1's "Durchsuchen..."
    QCheckBox *rzcb5;    // loop the sound (SOUNDLOOP)
    QToolButton *previewButton;
    TLurvikIni *settings() const { return ini_.get(); }
    TAdvAlertWindow *preview() const { return preview_; }

    // The folder the file dialog opens first: that of the current sound,
    // else the programs' sounds, else the home folder.
    QString soundStartFolder() const;
    void browseSound();
    void showPreview();

private:
    void SetValuesToFields() override;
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
    TAdvAlertWindow *preview_ = nullptr;
};

} // namespace senvaro
