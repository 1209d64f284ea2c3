#pragma once
// AboutDialog: the Info box, frameless; dragging its background, picture or
// a plain label moves it.
#include <QDialog>

class QLabel;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    void setVersionText(const QString &text);
    void setLegalText(const QString &text);
    QLabel *versionLabel() const { return version_; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    bool drag(QMouseEvent *e);

    QPoint dragFrom_;
    QLabel *version_;
    QLabel *legal_;
};
