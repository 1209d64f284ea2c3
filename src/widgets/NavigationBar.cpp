/*
 * Builds a vertical bar from a styled caption label, a stacked widget for the panel contents below
 * it, and a column of checkable buttons at the bottom. addPanel appends to the stack, the button
 * list and the caption list in one call, so a panel's index is the same in all three. A button
 * click goes through setActivePanel, which switches the stack, the caption text and the checked
 * state of every button, then emits activePanelChanged. active_ starts at -1, so the first valid
 * setActivePanel always takes effect; until then the caption stays empty.
 */
#include "widgets/NavigationBar.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace widgets {

NavigationBar::NavigationBar(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("navCaption"));
    caption_->setStyleSheet(QStringLiteral("QLabel { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                           "stop:0 #5b7fbf, stop:1 #2f4f8f); color: white; font-weight: bold; "
                                           "padding: 5px; }"));
    layout->addWidget(caption_);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    buttons_ = new QVBoxLayout;
    buttons_->setSpacing(1);
    layout->addLayout(buttons_);
}

int NavigationBar::addPanel(const QString &caption, QWidget *contents)
{
    // The stack's index is also the position the button and caption get below, because all three
    // are appended together.
    const int index = stack_->addWidget(contents);
    auto *button = new QPushButton(caption, this);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px; font-weight: bold; }"));
    // A checkable button unchecks itself when clicked while checked, and setActivePanel returns
    // early for the active panel, so the button is checked again here.
    connect(button, &QPushButton::clicked, this, [this, index] {
        setActivePanel(index);
        buttonList_[index]->setChecked(true);
    });
    buttons_->addWidget(button);
    buttonList_.append(button);
    captions_.append(caption);
    return index;
}

int NavigationBar::panelCount() const { return stack_->count(); }

void NavigationBar::setActivePanel(int index, bool force)
{
    if (index < 0 || index >= panelCount())
        return;
    // force lets a caller re-emit the signal for the panel already shown.
    if (index == active_ && !force)
        return;
    active_ = index;
    stack_->setCurrentIndex(index);
    caption_->setText(captions_[index]);
    // The buttons are in no exclusive group, so each one is set here to keep exactly the active
    // one checked.
    for (int i = 0; i < buttonList_.size(); ++i)
        buttonList_[i]->setChecked(i == index);
    emit activePanelChanged(index);
}

void NavigationBar::setPanelEnabled(int index, bool enabled)
{
    // Indexes out of range are ignored.
    if (index >= 0 && index < buttonList_.size())
        buttonList_[index]->setEnabled(enabled);
}

bool NavigationBar::isPanelEnabled(int index) const
{
    return index >= 0 && index < buttonList_.size() && buttonList_[index]->isEnabled();
}

QPushButton *NavigationBar::panelButton(int index) const
{
    return index >= 0 && index < buttonList_.size() ? buttonList_[index] : nullptr;
}

QWidget *NavigationBar::panelContents(int index) const { return stack_->widget(index); }

} // namespace widgets
