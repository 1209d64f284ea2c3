#pragma once
// Files and environment of a test: reading and writing whole files, and an
// environment variable set for one test.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace testcommon {

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        if (had_)
            old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

// A runtime folder (XDG_RUNTIME_DIR) of the test's own while it lives.
// The programs' windows are found by title per runtime folder, so a window
// a test opens under a program's title must not meet that of a test running
// beside it.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() : env_("XDG_RUNTIME_DIR", QFile::encodeName(folder_.path())) {}
    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_; // private to its owner, as a runtime folder must be
    ScopedEnv env_;
};

} // namespace testcommon
