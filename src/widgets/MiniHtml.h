#pragma once
// The mini-HTML of the programs' message texts (<B>, <U>, <BR>, <A href>,
// <FONT color>) is close to Qt's rich text; what differs are the colour names,
// written like "clRed". These helpers translate them, and need no display.
#include <QColor>
#include <QString>

// A "cl..." colour name (case-insensitive) as a colour; invalid for any other name.
QColor MiniHtmlColor(const QString &name);

// The text with every <FONT color="cl..."> rewritten to a colour Qt reads.
// Everything else passes unchanged.
QString MiniHtmlToRichText(const QString &text);

// ---------------------------------------------------------------------------
// The mini-HTML as its own text controls render it: BR, B, U, I, S, IND x,
// IMG src="idx:N" align, HR, A href, FONT color/size/face, P align, Z
// (hidden text). Line breaks in the source are ignored, blanks are kept.
// IND continues the line x pixels from the left, like a tab to that spot,
// which QTextDocument cannot do; hence a layout of our own.
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <vector>

class QPainter;

// One piece of the source: a tag with its attributes, or text with the
// entities decoded.
struct MiniHtmlToken {
    bool isTag = false;
    bool closing = false;   // </B>
    QString name;           // upper case tag name
    QList<std::pair<QString, QString>> attributes; // lower case names
    QString text;

    QString attribute(const QString &lowerName) const;
};

std::vector<MiniHtmlToken> MiniHtmlTokens(const QString &text);
// The visible text: hidden parts dropped, BR, P and HR as line breaks, IND as a tab.
QString MiniHtmlPlainText(const QString &text);

class MiniHtmlDocument {
public:
    struct Fragment {
        QRectF rect;
        QString text;      // empty for an image or a rule
        QFont font;
        QColor color;      // invalid: the painter's pen
        QString href;
        bool underline = false;
        int image = -1;    // index into the image list
        bool rule = false; // HR
        qreal baseline = 0;
    };

    void setHtml(const QString &text);
    const QString &html() const { return html_; }
    void setDefaultFont(const QFont &font);
    void setImages(const QList<QPixmap> &images);
    void setLinkColor(const QColor &color);
    void setTextColor(const QColor &color);
    // Width to lay out in; wrapping breaks overlong lines at blanks.
    void setWidth(qreal width);
    void setWordWrap(bool on);

    qreal height() const;
    qreal idealWidth() const;
    const std::vector<Fragment> &fragments() const;
    // The link target under a point, empty when there is none.
    QString anchorAt(const QPointF &pos) const;
    void paint(QPainter *painter, const QPointF &origin) const;

private:
    void layout() const;

    QString html_;
    QFont font_;
    QList<QPixmap> images_;
    QColor linkColor_ = QColor(0, 0, 255);
    QColor textColor_;
    qreal width_ = 0;
    bool wrap_ = false;

    mutable bool dirty_ = true;
    mutable std::vector<Fragment> fragments_;
    mutable qreal height_ = 0;
    mutable qreal idealWidth_ = 0;
};
