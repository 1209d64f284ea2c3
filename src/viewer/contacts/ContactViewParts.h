#pragma once
// What the contact list and the address cards share: the caption bar, the
// bar of letter buttons, the contact-card picture, the hourglass while a
// query runs.
#include <QWidget>

class QButtonGroup;
class QToolButton;
class QVBoxLayout;
class CutLabel;

namespace viewer {

// The blue caption bar with the label CL1 (white bold Verdana), added to layout.
CutLabel *AddCaptionBar(QWidget *frame, QVBoxLayout *layout);

// The hourglass for as long as it lives.
struct WaitCursor {
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// The vertical bar of 27 letter buttons ("..." and "A" to "Z", tags 0 to 26)
// at the right edge of the contact views; exactly one is down.
class LetterBar : public QWidget {
    Q_OBJECT
public:
    explicit LetterBar(QWidget *parent = nullptr);

    // SetLetterButtons: the button with the tag down, all others up.
    void setDown(int tag);
    int downTag() const;
    QToolButton *button(int tag) const;

signals:
    void letterClicked(int tag);

private:
    QButtonGroup *group_;
};

// The contact-card picture of the views, size by size pixels.
QPixmap ContactCardPicture(int size);

// What an empty contact view says: how to add contacts, or that the letter
// filter found none.
QString EmptyContactsAdvice(const QString &filterLetter);

} // namespace viewer
