#pragma once
// An alert popup: a small frameless always-on-top window in a
// screen corner that collects one message per call and pages through them.
//
// How the pieces talk: the owner adds, changes and removes messages (inside
// beginUpdate()/endUpdate() when it makes several changes, so the window
// redraws once), then show()s the window. Showing places it in its corner,
// fades it in and, with auto-hide on, starts the display-time countdown. The
// caption's buttons page, close (hide, messages kept) and, when shown,
// delete. A click on a link of the shown message is reported by
// anchorClicked() with the message's index and the link target; what the link
// means is the owner's business.
#include "widgets/AlertColors.h"

#include <QLinearGradient>
#include <QList>
#include <QPixmap>
#include <QString>

#include <memory>
#include <vector>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QPainter;

struct AlertMessage {
    QString text; // mini-HTML; lines separated by CR LF
    int imageIndex = -1;
    int tag = 0;
};

// Renders one message's mini-HTML and reports clicks on its links.
class AlertTextView : public QWidget {
    Q_OBJECT
public:
    explicit AlertTextView(QWidget *parent = nullptr);

    // A line wider than the view ends in "…"; the whole text is then the
    // tooltip.
    void setHtml(const QString &miniHtml);
    // The message's whole text, whatever was cut for the view.
    QString plainText() const { return fullText_; }
    QString shownText() const;
    bool elided() const { return elided_; }
    // The link target at a point of the view; empty when there is none.
    QString anchorAt(const QPoint &pos) const;

signals:
    void linkActivated(const QString &href);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void changeEvent(QEvent *) override;

private:
    // A text laid out (and cut) for one width. The few last ones are kept:
    // the same caller's alert, and its end, come back laid out already.
    struct LaidOutText {
        QString html;
        qreal width = -1;
        QString fullText;
        bool elided = false;
        std::unique_ptr<QTextDocument> doc;
    };
    static constexpr size_t kLaidOutTexts = 4;

    void layOut();
    void layOutText(LaidOutText &text, qreal width);
    // Lays out html_ by changing one word of a kept text; false when html_
    // differs from it in more than that. `changedBand`, when given, is set
    // to the band of the text that changed, or left empty when more moved.
    bool changeWord(LaidOutText &text, QRectF *changedBand);
    // Cuts the lines wider than the text's width with an ellipsis.
    void elide(LaidOutText &text);
    qreal ellipsisWidth();

    QString html_;
    QString fullText_;
    bool elided_ = false;
    qreal ellipsisWidth_ = -1;  // in the document's font; -1: not measured yet
    std::vector<LaidOutText> texts_; // most recent first; the first is shown
    QTextDocument *doc_ = nullptr;
    QString pressedAnchor_;
};

// A caption button that draws its glyph and the scheme's hover and pressed
// gradients.
class AlertButton : public QToolButton {
    Q_OBJECT
public:
    enum class Glyph { Previous, Next, Close, Delete };
    AlertButton(Glyph glyph, QWidget *parent = nullptr);
    void setColors(const AlertColors &colors);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Glyph glyph_;
    AlertColors colors_;
};

class AlertWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 300;
    static constexpr int kDefaultHeight = 150;
    // The pager below the message: "1 von 1".
    static constexpr const char *kDefaultPositionFormat = "%d von %d";

    explicit AlertWindow(QWidget *parent = nullptr);
    ~AlertWindow() override;

    // Messages. Indexes run from 0 in the order of adding.
    int addMessage(const QString &text, int imageIndex, int tag);
    int addMessage(const QStringList &lines, int imageIndex, int tag);
    void removeMessage(int index);
    void clearMessages();
    void setMessageText(int index, const QString &text);
    void setMessageTag(int index, int tag);
    int messageCount() const { return int(messages_.size()); }
    const AlertMessage &message(int index) const { return messages_.at(index); }
    // The first message with this tag, or -1.
    int indexOfTag(int tag) const;

    // Many changes, one redraw: changes between the outermost begin and end
    // are shown by the end.
    void beginUpdate();
    void endUpdate();

    // The pager. The active message is the one shown; -1 without messages.
    int activeMessage() const { return active_; }
    void setActiveMessage(int index);
    void nextMessage();
    void previousMessage();
    void firstMessage();
    void lastMessage();
    // The pager text: the position format with its two "%d" replaced by the
    // shown message's number and the message count.
    QString positionText() const;
    void setPositionFormat(const QString &format);
    QString positionFormat() const { return positionFormat_; }

    // Hiding after the display time, counted from show() or from switching
    // auto-hide on while shown.
    void setAutoHide(bool on);
    bool autoHide() const { return autoHide_; }
    void setDisplayTime(int ms);
    int displayTime() const { return displayTime_; }
    bool hideCountdownActive() const { return hideTimer_.isActive(); }
    // Milliseconds until the window hides, or -1 without a countdown.
    int hideCountdownRemaining() const { return hideTimer_.remainingTime(); }

    // Placement on the primary screen's available area.
    void setCorner(Qt::Corner corner);
    Qt::Corner corner() const { return corner_; }
    void setMargins(int x, int y);
    int marginX() const { return marginX_; }
    int marginY() const { return marginY_; }
    void setPopupSize(QSize size);
    QSize popupSize() const { return popupSize_; }

    // Fading in: window opacity from `from` to `to` (of 255) in `step`s every
    // `intervalMs`.
    void setFadeIn(int from, int to, int step, int intervalMs);
    // The current opacity, 0..255.
    int fadeValue() const { return fadeValue_; }

    void setColors(const AlertColors &colors);
    const AlertColors &colors() const { return colors_; }
    QLinearGradient windowGradient() const;
    QLinearGradient captionGradient() const;

    // Message images by index; an index without an image shows none.
    void setImages(const QList<QPixmap> &images);
    // Drawn 24 x 24 images: 0 telephone, 1 fax, 2 data, 3 other, 4 unused,
    // 5 fax or telephone.
    static QList<QPixmap> defaultImages();

    void setDeleteButtonVisible(bool visible);

    void setVisible(bool visible) override;

    // Draws the part `area` (in window coordinates) of the window's
    // background at the painter's origin.
    void paintBackground(QPainter &painter, const QRect &area);

signals:
    void anchorClicked(int index, const QString &href);
    // A message is about to be removed by the delete button.
    void deleteMessage(int index);
    // Emitted once per redraw of the message or the pager.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void changed();
    void refresh();
    void layoutChildren();
    void placeOnScreen();
    void fadeTick();
    void startHideCountdown();

    QList<AlertMessage> messages_;
    int active_ = -1;
    int updateDepth_ = 0;
    bool dirty_ = false;

    QString positionFormat_ = QString::fromLatin1(kDefaultPositionFormat);
    bool autoHide_ = true;
    int displayTime_ = 5000;
    QTimer hideTimer_;

    Qt::Corner corner_ = Qt::BottomRightCorner;
    int marginX_ = 4;
    int marginY_ = 1;
    QSize popupSize_{kDefaultWidth, kDefaultHeight};

    int fadeFrom_ = 0;
    int fadeTo_ = 200;
    int fadeStep_ = 5;
    int fadeValue_ = 255;
    QTimer fadeTimer_;

    AlertColors colors_;
    QPixmap background_;  // gradients and frame for the current size and colors
    QList<QPixmap> images_;
    static constexpr int kNoImageShownYet = -2;
    int shownImage_ = kNoImageShownYet;  // index into images_, -1: none

    AlertButton *previousButton_;
    AlertButton *nextButton_;
    AlertButton *deleteButton_;
    AlertButton *closeButton_;
    QLabel *pagerLabel_;
    QLabel *imageLabel_;
    AlertTextView *textView_;
};
