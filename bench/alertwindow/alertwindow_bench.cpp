// CPU per call in the alert window, as the monitor drives it under load: the
// ended alert goes, the next caller's message comes and is painted, then the
// call is rejected and the changed message painted again.
//   QT_QPA_PLATFORM=offscreen build-bench/bench/alertwindow_bench
#include "monitor/AlertMessageText.h"
#include "monitor/CallerRecord.h"
#include "widgets/AlertWindow.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kEndedTag = -1;

// The offscreen platform notes every raise; that is noise between figures.
void quietPlatformNotes(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (!msg.startsWith(QLatin1String("This plugin does not support")))
        fprintf(stderr, "%s\n", qPrintable(msg));
}

// Paints of the message text, to show that each change is painted.
struct PaintCount : QObject {
    explicit PaintCount(QObject *watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
    int count = 0;
};

// The window repaints the parts that changed, as on the screen.
void paint() { QCoreApplication::processEvents(); }

// A call to the office line; the caller is set per call.
CallerRecord officeCall()
{
    CallerRecord call;
    call.setService(1);
    call.setCalledNumber(QStringLiteral("4711"));
    call.setMsnName(QStringLiteral("Büro"));
    return call;
}

// The alert window's text view alone, painted into an image.
struct TextViewUnderTest {
    explicit TextViewUnderTest(qreal ratio = 1)
        : view(window.findChild<AlertTextView *>(QStringLiteral("textView"))),
          image(view->size() * ratio, QImage::Format_ARGB32_Premultiplied)
    {
        image.setDevicePixelRatio(ratio);
    }
    void show(const QString &text)
    {
        view->setHtml(text);
        view->render(&image);
    }
    AlertWindow window;
    AlertTextView *view;
    QImage image;
};

// arg: how many different callers come round (1: the same caller again).
void BM_CallShownThenRejected(benchmark::State &state)
{
    const int callers = int(state.range(0));
    AlertWindow window;
    window.setAutoHide(false);
    window.show();
    paint();
    CallerRecord call = officeCall();
    int n = 0;
    PaintCount paints(window.findChild<AlertTextView *>(QStringLiteral("textView")));
    for (auto _ : state) {
        call.setCaller(QStringLiteral("0301234%1").arg(n++ % callers, 3, 10, QLatin1Char('0')));
        window.beginUpdate();
        for (int i = window.indexOfTag(kEndedTag); i >= 0; i = window.indexOfTag(kEndedTag))
            window.removeMessage(i);
        window.addMessage(AlertMessageLines(call), 0, 1);
        window.lastMessage();
        window.endUpdate();
        paint();

        const int shown = window.activeMessage();
        window.beginUpdate();
        window.setMessageText(shown, RejectedAlertText(window.message(shown).text));
        window.setMessageTag(shown, kEndedTag);
        window.endUpdate();
        paint();
    }
    state.counters["textPaints"] = benchmark::Counter(paints.count, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CallShownThenRejected)->Arg(1000)->Arg(1)->Unit(benchmark::kMicrosecond);

// The message text alone, laid out and painted as the window does it, at a
// device pixel ratio of 1 or 2.
void BM_TextOfCallShownThenRejected(benchmark::State &state)
{
    const int callers = int(state.range(0));
    TextViewUnderTest text(qreal(state.range(1)));
    CallerRecord call = officeCall();
    int n = 0;
    for (auto _ : state) {
        call.setCaller(QStringLiteral("0301234%1").arg(n++ % callers, 3, 10, QLatin1Char('0')));
        const QString html = AlertMessageLines(call).join(QStringLiteral("\r\n"));
        text.show(html);
        text.show(RejectedAlertText(html));
    }
    benchmark::DoNotOptimize(text.image.constBits());
}
BENCHMARK(BM_TextOfCallShownThenRejected)
    ->Args({1000, 1})
    ->Args({1000, 2})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// A caller that differs from the last ones in more than one word: the text
// is laid out whole.
void BM_TextLaidOutWhole(benchmark::State &state)
{
    TextViewUnderTest text;
    CallerRecord call = officeCall();
    int n = 0;
    for (auto _ : state) {
        ++n;
        call.setCaller(QStringLiteral("Anrufer %1, Abteilung %2").arg(n).arg(n));
        text.show(AlertMessageLines(call).join(QStringLiteral("\r\n")));
    }
    benchmark::DoNotOptimize(text.image.constBits());
}
BENCHMARK(BM_TextLaidOutWhole)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietPlatformNotes);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
