#pragma once
// A read-only text control for the mini-HTML (see MiniHtml.h): draws the
// text, grows in height with it when auto-sizing is on, shows the link
// target as tooltip and reports clicks on links.
#include "MiniHtml.h"

#include <QStringList>
#include <QWidget>

// The programs' HTML text control (HtmlLabel, also in the role of HtmlLabelAlias).
class HtmlLabel : public QWidget {
    Q_OBJECT
public:
    explicit HtmlLabel(QWidget *parent = nullptr);

    // The text as lines; they are joined with CR LF, which the markup ignores.
    void setLines(const QStringList &lines);
    QStringList lines() const { return lines_; }
    void setHtml(const QString &text);
    QString html() const { return doc_.html(); }
    QString plainText() const;

    void setImages(const QList<QPixmap> &images);
    void setLinkColor(const QColor &color);
    void setLinkHints(bool on) { linkHints_ = on; }
    // The control takes the height of its text (and keeps its width).
    void setAutoSizing(bool on);
    void setWordWrap(bool on);

    // Link target at a point of the control; empty when none.
    QString anchorAt(const QPoint &pos) const;
    // Where a link is drawn (first piece), for tests and keyboard use.
    QRect anchorRect(const QString &href) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void anchorClicked(const QString &href);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void changeEvent(QEvent *) override;
    bool event(QEvent *) override;

private:
    void textChanged();

    static constexpr int kMargin = 2;
    QStringList lines_;
    MiniHtmlDocument doc_;
    bool autoSizing_ = false;
    bool wordWrap_ = false;
    bool linkHints_ = false;
    QString pressed_;
};

using HtmlLabelAlias = HtmlLabel;
