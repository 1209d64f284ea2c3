/*
 * Declares the frameless Info box TAboutForm, which the main window opens from its Info action; it
 * has setters for the version and legal text and gives access to its version label.
 */
#pragma once
// TAboutForm: the Info box, frameless; dragging its background moves it.
#include <QDialog>

class QLabel;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);
    void setVersionText(const QString &text);
    void setLegalText(const QString &text);
    QLabel *versionLabel() const { return version_; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QLabel *version_;
    QLabel *legal_;
};
