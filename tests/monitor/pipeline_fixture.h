/*
 * Builds a CallPipeline on a FilteringIsdnManager. Events, FakeSound and the TestPipeline subclass
 * stand in for everything the pipeline reports to or does on a line. PipelineTest::SetUp wires all
 * fakes in before any call. A test then offers a call, drains the posted messages, and reads the
 * outcome from events.log, sound.log and pipeline->ops. Alerts, viewer posts, wakes, lookups and
 * log writes all land in the one events.log, so their relative order can be checked.
 */
#pragma once
// A pipeline on an unloaded manager, with fakes for everything it reports to.
#include "capi/IsdnDevice.h"
#include "common/WaitFor.h"
#include "capi/IsdnManager.h"
#include "monitor/CallPipeline.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/SoundPlayer.h"
#include "shared/Settings.h"
#include "shared/ServiceTexts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <map>

namespace monitor_test {

using testcommon::waitFor;

// Lets the pipeline handle the messages it posted to itself.
inline void drain() { testcommon::processPendingEvents(); }

// One object serves as alert view, viewer link, screen wake and caller directory, so that every
// report lands in a single ordered log.
struct Events : monitor::AlertView, monitor::ViewerLink, monitor::ScreenWake, monitor::CallerDirectory {
    QStringList log;
    std::map<QString, CallerMatch> contacts;
    void showCallAlert(int s) override { log << QStringLiteral("alert %1").arg(s); }
    void markCallEnded(int s) override { log << QStringLiteral("alert-end %1").arg(s); }
    void Post(int msg, int w) override { log << QStringLiteral("viewer %1 %2").arg(msg).arg(w); }
    void Wake() override { log << QStringLiteral("wake"); }
    // A lookup of this key fails with a database error.
    QString failingKey = QStringLiteral("<none>");
    // False: every lookup comes back unanswered (server down or too slow).
    bool answering = true;
    // Logs the key first, so even failed lookups show. The failing key is tested before answering,
    // so it throws even when answering is false. A key found in contacts returns its match with
    // known set; any other key returns a default CallerMatch.
    CallerMatch lookupCaller(const QString &key) override
    {
        log << QStringLiteral("lookup ") + key;
        if (key == failingKey)
            throw platform::EDatabaseError(QStringLiteral("Tabelle gesperrt"));
        if (!answering) {
            CallerMatch unanswered;
            unanswered.answered = false;
            return unanswered;
        }
        auto it = contacts.find(key);
        if (it == contacts.end())
            return CallerMatch();
        CallerMatch found = it->second;
        found.known = true;
        return found;
    }
};

class FakeSound : public platform::SoundPlayer {
public:
    // How many wave outputs the player reports; tests can change it before offering a call.
    int outputs = 1;
    QStringList log;
    int waveOutputCount() const override { return outputs; }

protected:
    void startOutput(const QString &path, bool loop) override { log << QStringLiteral("play %1 %2").arg(path).arg(loop); }
    void stopOutput() override { log << QStringLiteral("stop"); }
};

// Records the line operations of a rejection with their times.
class TestPipeline : public monitor::CallPipeline {
public:
    using CallPipeline::CallPipeline;
    // Holds each accept, disconnect and decline with the line name, in call order. acceptAt and
    // disconnectAt stay -1 until their call and otherwise hold milliseconds since SetUp started
    // the clock, so tests can measure the gap between them.
    QStringList ops;
    QElapsedTimer clock;
    qint64 acceptAt = -1, disconnectAt = -1;

protected:
    // These overrides only record and return 0; no real line is touched.
    int acceptLine(capi::IsdnLine &line) override
    {
        ops << QStringLiteral("accept ") + line.Name;
        acceptAt = clock.elapsed();
        return 0;
    }
    int disconnectLine(capi::IsdnLine &line) override
    {
        ops << QStringLiteral("disconnect ") + line.Name;
        disconnectAt = clock.elapsed();
        return 0;
    }
    int declineLine(capi::IsdnLine &line) override
    {
        ops << QStringLiteral("decline ") + line.Name;
        return 0;
    }
};

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ini = std::make_unique<Settings>(SettingsRole::Viewer);
        ini->logFolder = logDir.path();
        // The single MSN 12345, named "Büro", is the number the tests call.
        ini->msns = {{QStringLiteral("12345"), QStringLiteral("Büro")}};
        // The pipeline holds the manager declared before it, so the manager is destroyed after the
        // pipeline.
        pipeline = std::make_unique<TestPipeline>(manager);
        pipeline->setSettings(ini.get());
        pipeline->clock.start();
        pipeline->setAlertView(&events);
        pipeline->setViewerLink(&events);
        pipeline->setScreenWake(&events);
        pipeline->setDirectory(&events);
        pipeline->setSoundPlayer(&sound);
        // Folds each logWritten into events.log as "log <slot>", so log writes line up with
        // alerts.
        QObject::connect(pipeline.get(), &monitor::CallPipeline::logWritten,
                         [this](int s) { events.log << QStringLiteral("log %1").arg(s); });
    }
    void TearDown() override
    {
        // Drops the pipeline explicitly, before the fakes and settings it points to are destroyed.
        pipeline.reset();
    }

    // Offers a call as the manager would; returns the line the monitor took.
    capi::IsdnLineBase *offer(const std::string &from, const std::string &to, uint16_t cip = 1,
                                 capi::RejectValue *actionOut = nullptr)
    {
        capi::IncomingCallInfo &call = manager.incomingCall();
        // Clears the manager's shared incoming-call record, so nothing from an earlier offer leaks
        // in.
        call = capi::IncomingCallInfo();
        call.CIPValue = cip;
        call.CallingPartyNumber.Number = from;
        call.CalledPartyNumber.Number = to;
        capi::IsdnLineBase *line = nullptr;
        capi::RejectValue action = capi::rvACCEPT;
        // Starts with no line and rvACCEPT. The pipeline fills in the line it took and may change
        // the action, which actionOut reports when given.
        pipeline->onIncomingCall(manager, line, capi::IsdnController(), action);
        if (actionOut)
            *actionOut = action;
        return line;
    }

    platform::RecordingMessages boxes;
    QTemporaryDir logDir;
    std::unique_ptr<Settings> ini;
    capi::FilteringIsdnManager manager;
    Events events;
    FakeSound sound;
    std::unique_ptr<TestPipeline> pipeline;
};

} // namespace monitor_test
