#pragma once
// ExportFormatDialog: the frameless window that asks for the export format and
// whether to open the file afterwards.
#include "viewer/export/ExportFormat.h"

#include <QDialog>
#include <QColor>
#include <QPoint>
#include <QRect>

class QAbstractButton;
class QButtonGroup;
class QPainter;
class QCheckBox;
class QPushButton;

namespace viewer {

class ExportFormatDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportFormatDialog(QWidget *parent = nullptr);

    // 1 after "Weiter >", else 0.
    int result() const { return result_; }
    // Index of the chosen format after "Weiter >", else -1.
    int format() const { return format_; }
    bool openAfterwards() const { return openAfterwards_; }

    QCheckBox *openCheck() const { return openCheck_; }
    QPushButton *nextButton() const { return nextButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    QAbstractButton *formatButton(ExportFormat format) const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void showEvent(QShowEvent *e) override;
    // Pressing anywhere that is no control moves the window.
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void next();

    QButtonGroup *formats_;
    QCheckBox *openCheck_;
    QPushButton *nextButton_;
    QPushButton *cancelButton_;
    int result_ = 0;
    int format_ = -1;
    bool openAfterwards_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
};

// The title bar's gradient: 65 bands from `from` to `to`, left to right.
void paintStepGradient(QPainter &painter, const QRect &rect, const QColor &from, const QColor &to, int steps = 65);

// Moves a top-level window to the middle of its screen.
void centerOnScreen(QWidget *window);

} // namespace viewer
