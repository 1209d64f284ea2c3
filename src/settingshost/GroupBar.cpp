/*
 * Implements the collapsible group list. The bar stacks groups, and each group has a caption
 * button that shows or hides a body of item buttons. A click on an item is re-emitted by its group
 * and then by the bar.
 */
#include "GroupBar.h"

#include <QToolButton>
#include <QVBoxLayout>

GroupBarItem::GroupBarItem(const QString &caption, vmAppData *data, QWidget *parent)
    : QPushButton(caption, parent), data_(data)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("groupItem"));
}

GroupBarGroup::GroupBarGroup(const QString &caption, int tag, QWidget *parent) : QFrame(parent), tag_(tag)
{
    setObjectName(QStringLiteral("group"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new QToolButton(this);
    header_->setObjectName(QStringLiteral("groupCaption"));
    header_->setText(caption);
    header_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(header_);
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("groupBody"));
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(8, 4, 8, 6);
    bodyLayout_->setSpacing(2);
    layout->addWidget(body_);
    // Starts hidden to match opened_ being false, so a new group stays closed until
    // setOpened(true).
    body_->hide();
    connect(header_, &QToolButton::clicked, this, [this] { setOpened(!opened_); });
}

QString GroupBarGroup::caption() const { return header_->text(); }

GroupBarItem *GroupBarGroup::addItem(const QString &caption, vmAppData *data)
{
    auto *item = new GroupBarItem(caption, data, body_);
    bodyLayout_->addWidget(item);
    items_.append(item);
    // The lambda captures the item, so the group's signal says which entry was clicked.
    connect(item, &QPushButton::clicked, this, [this, item] { emit itemClicked(item); });
    return item;
}

void GroupBarGroup::setOpened(bool open)
{
    opened_ = open;
    body_->setVisible(open);
}

GroupBar::GroupBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("RzGB1"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(8, 8, 8, 8);
    layout_->setSpacing(8);
    // This trailing stretch keeps the groups packed at the top.
    layout_->addStretch(1);
}

GroupBarGroup *GroupBar::addGroup(const QString &caption, int tag)
{
    auto *group = new GroupBarGroup(caption, tag, this);
    // Inserts before the stretch: with two groups the layout holds g1, g2 and the stretch (count
    // 3), so the third group goes to index 2.
    layout_->insertWidget(layout_->count() - 1, group);
    groups_.append(group);
    connect(group, &GroupBarGroup::itemClicked, this, &GroupBar::itemClicked);
    return group;
}
