#pragma once
// ExportOpeningWindow: the small "Protokoll wird geöffnet." window that opens an
// exported file with the desktop's program for it, then closes itself. At
// most one exists at a time.
#include <QDialog>
#include <QTimer>
#include <functional>

namespace viewer {

class ExportOpeningWindow : public QDialog {
    Q_OBJECT
public:
    // Opens a document; gives a shell code, above 32 for success.
    using Opener = std::function<int(const QString &path)>;

    explicit ExportOpeningWindow(const QString &path, QWidget *parent = nullptr);
    ~ExportOpeningWindow() override;

    // The window that is open now, or null.
    static ExportOpeningWindow *current();
    // Replaces the desktop's opener (tests); returns the previous one.
    static Opener setOpener(Opener opener);

    static constexpr int kDelayMs = 700;

protected:
    void paintEvent(QPaintEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void openFile();

    QString path_;
    QTimer timer_;
};

} // namespace viewer
