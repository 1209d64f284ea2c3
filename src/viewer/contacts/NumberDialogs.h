#pragma once
// The small windows of the contact edit form: the number dialog
// NumberDialog and the two hint windows about rejecting and the display name.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class HtmlLabel;

namespace viewer {

// The dialog for one phone number entry. The caller sets the five texts and
// the reject flag, runs it, and reads them back with the result.
class NumberDialog : public QDialog {
    Q_OBJECT
public:
    explicit NumberDialog(QWidget *parent = nullptr);

    int result = 0; // 1 after OK
    QString kommbez, lc, vorw, number, bemerkung;
    bool autoreject = false;

    QLineEdit *labelEdit; // Bezeichnung
    QLineEdit *countryCodeEdit; // Länderkennung
    QLineEdit *areaCodeEdit; // Vorwahl
    QLineEdit *numberEdit; // Telefonnummer
    QLineEdit *noteEdit; // Bemerkung
    QCheckBox *autoRejectBox;
    QToolButton *autoRejectHintButton; // hint about rejecting
    QPushButton *okButton;
    QPushButton *cancelButton;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void onOkClicked();
};

// A hint window: a fixed formatted text and "Schließen".
class HintWindow : public QDialog {
    Q_OBJECT
public:
    HintWindow(const QSize &clientSize, const QString &miniHtml, QWidget *parent = nullptr);
    HtmlLabel *text() const { return text_; }
    QPushButton *closeButton() const { return close_; }

private:
    HtmlLabel *text_;
    QPushButton *close_;
};

// The hint about automatic rejecting.
class AutoRejectHint : public HintWindow {
    Q_OBJECT
public:
    explicit AutoRejectHint(QWidget *parent = nullptr);
};

// The hint about the display name.
class DisplayNameHint : public HintWindow {
    Q_OBJECT
public:
    explicit DisplayNameHint(QWidget *parent = nullptr);
};

// A key filter for line edits: drops what `drops` says (typed text, cursor).
class KeyFilter : public QObject {
public:
    using Drops = std::function<bool(QChar typed, int cursorPosition)>;
    KeyFilter(Drops drops, QObject *parent) : QObject(parent), drops_(std::move(drops)) {}
    static void install(QLineEdit *edit, Drops drops);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Drops drops_;
};

// The picture of the hint buttons and of the reject mark.
QPixmap HintPicture(int size);
QPixmap RejectPicture(int size);

} // namespace viewer
