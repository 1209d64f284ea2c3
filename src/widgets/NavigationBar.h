#pragma once
// A navigation bar of panels: the active panel's caption and contents on top,
// one button per panel below; clicking a button activates its panel.
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace widgets {

class NavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget *parent = nullptr);

    // Adds a panel at the end; returns its index. The bar owns the contents.
    int addPanel(const QString &caption, QWidget *contents);
    int panelCount() const;
    int activePanel() const { return active_; }
    // Activates a panel and emits activePanelChanged (also when it is active
    // already and `force` is set).
    void setActivePanel(int index, bool force = false);
    void setPanelEnabled(int index, bool enabled);
    bool isPanelEnabled(int index) const;
    QPushButton *panelButton(int index) const;
    QWidget *panelContents(int index) const;

signals:
    void activePanelChanged(int index);

private:
    QLabel *caption_;
    QStackedWidget *stack_;
    QVBoxLayout *buttons_;
    QList<QPushButton *> buttonList_;
    QStringList captions_;
    int active_ = -1;
};

} // namespace widgets
