#pragma once
// The single-instance guard ("named mutex"): an exclusive flock on
// <runtime folder>/<name>.lock. The kernel drops it when the holder dies, so a
// crashed program never blocks the next start.
#include <QString>

namespace platform {

class InstanceLock {
public:
    explicit InstanceLock(QString name) : name_(std::move(name)) {}
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    const QString &name() const { return name_; }
    // False when another holder (any process, or another InstanceLock here)
    // has it, or the runtime folder is refused; *error says which.
    bool acquire(QString *error = nullptr);
    void release();
    bool isHeld() const { return fd_ >= 0; }
    // True when someone else holds it now (the lock is not taken).
    bool alreadyRunning() const { return alreadyRunning_; }

private:
    QString name_;
    int fd_ = -1;
    bool alreadyRunning_ = false;
};

} // namespace platform
