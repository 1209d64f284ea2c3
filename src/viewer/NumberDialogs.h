#pragma once
// The small windows of the contact edit form: the number dialog
// Tcomeditform and the two hint windows about rejecting and the display name.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class THTMLStaticText;

namespace viewer {

// The dialog for one phone number entry. The caller sets the five texts and
// the reject flag, runs it, and reads them back with the result.
class Tcomeditform : public QDialog {
    Q_OBJECT
public:
    explicit Tcomeditform(QWidget *parent = nullptr);

    int result = 0; // 1 after OK
    QString kommbez, lc, vorw, number, bemerkung;
    bool autoreject = false;

    QLineEdit *RzEdit2; // Bezeichnung
    QLineEdit *RzEdit1; // Länderkennung
    QLineEdit *RzEdit3; // Vorwahl
    QLineEdit *RzEdit4; // Telefonnummer
    QLineEdit *RzEdit5; // Bemerkung
    QCheckBox *RzCheckBox1;
    QToolButton *RzBitBtn1; // hint about rejecting
    QPushButton *okButton;
    QPushButton *cancelButton;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void comeditfo_okExecute();
};

// A hint window: a fixed formatted text and "Schließen".
class HintWindow : public QDialog {
    Q_OBJECT
public:
    HintWindow(const QSize &clientSize, const QString &miniHtml, QWidget *parent = nullptr);
    THTMLStaticText *text() const { return text_; }
    QPushButton *closeButton() const { return close_; }

private:
    THTMLStaticText *text_;
    QPushButton *close_;
};

// The hint about automatic rejecting.
class THinwAutoAblehnForm : public HintWindow {
    Q_OBJECT
public:
    explicit THinwAutoAblehnForm(QWidget *parent = nullptr);
};

// The hint about the display name.
class THinweisForm : public HintWindow {
    Q_OBJECT
public:
    explicit THinweisForm(QWidget *parent = nullptr);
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
