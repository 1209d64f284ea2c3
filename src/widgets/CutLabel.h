#pragma once
// CutLabel: a label that, when automatic sizing is off and its caption is
// wider than the label, shows the longest front part of the caption followed
// by "..." that fits.
#include <QLabel>
#include <functional>

namespace widgets {

// The text a label of `width` pixels shows for `caption`; `textWidth` measures
// a text. Cuts one character at a time from the end and stops as soon as the
// shortened text fits or is three characters long or shorter ("..." alone).
QString CutCaption(const QString &caption, int width, const std::function<int(const QString &)> &textWidth);

} // namespace widgets

class CutLabel : public QLabel {
    Q_OBJECT
public:
    explicit CutLabel(QWidget *parent = nullptr);

    // The full caption; text() is what is shown.
    QString caption() const { return caption_; }
    void setCaption(const QString &caption);
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);

protected:
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void updateShown();

    QString caption_;
    bool autoSize_ = false;
};
