/*
 * Declares the left-column group bar, its collapsible groups and their item buttons. Items carry a
 * vmAppData pointer and groups carry an integer tag, which the main window uses to find where a
 * page entry belongs.
 */
#pragma once
// The group bar of the left column: one group per module, a caption that
// opens and closes it, and one clickable item per page entry.
#include <QFrame>
#include <QList>
#include <QPushButton>

class QToolButton;
class QVBoxLayout;
struct vmAppData;

class GroupBarItem : public QPushButton {
    Q_OBJECT
public:
    GroupBarItem(const QString &caption, vmAppData *data, QWidget *parent);
    vmAppData *data() const { return data_; }

private:
    // Only stored and handed back; the item never deletes it.
    vmAppData *data_;
};

class GroupBarGroup : public QFrame {
    Q_OBJECT
public:
    GroupBarGroup(const QString &caption, int tag, QWidget *parent);
    int tag() const { return tag_; }
    QString caption() const;
    GroupBarItem *addItem(const QString &caption, vmAppData *data);
    const QList<GroupBarItem *> &items() const { return items_; }
    void setOpened(bool open);
    bool isOpened() const { return opened_; }

signals:
    void itemClicked(GroupBarItem *item);

private:
    // Set once at construction; the main window matches it against the module number plus one.
    int tag_;
    bool opened_ = false;
    QToolButton *header_;
    QWidget *body_;
    QVBoxLayout *bodyLayout_;
    QList<GroupBarItem *> items_;
};

class GroupBar : public QFrame {
    Q_OBJECT
public:
    explicit GroupBar(QWidget *parent = nullptr);
    GroupBarGroup *addGroup(const QString &caption, int tag);
    const QList<GroupBarGroup *> &groups() const { return groups_; }

signals:
    void itemClicked(GroupBarItem *item);

private:
    QVBoxLayout *layout_;
    QList<GroupBarGroup *> groups_;
};
