#pragma once
// One job at a time on a worker thread for a QObject, where only the latest
// request counts: starting a job cancels the running one (it stops at its
// next look at the flag), waits for it, and from then on drops what it still
// posts. What a job posts runs on the owner's thread.
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace platform {

class LatestJob {
public:
    explicit LatestJob(QObject *owner) : owner_(owner) {}
    // Joins the worker, so the owner and everything the job uses outlive it.
    ~LatestJob()
    {
        cancel();
        wait();
    }
    LatestJob(const LatestJob &) = delete;
    LatestJob &operator=(const LatestJob &) = delete;

    // From now on nothing of the running job arrives.
    void cancel()
    {
        if (cancel_)
            cancel_->store(true);
        ++generation_;
    }
    void wait()
    {
        if (worker_.joinable())
            worker_.join();
    }

    // job(const std::atomic<bool> &cancelled, Post post): post(fn) queues fn()
    // on the owner's thread, unless a later start or cancel came first.
    template <typename Job>
    void start(Job job)
    {
        cancel();
        wait();
        cancel_ = std::make_shared<std::atomic<bool>>(false);
        const quint64 generation = generation_;
        worker_ = std::thread([this, generation, flag = cancel_, job = std::move(job)]() mutable {
            auto post = [this, generation, &flag](auto fn) {
                if (flag->load())
                    return;
                // Qt drops queued calls to an owner that is gone.
                QMetaObject::invokeMethod(
                    owner_,
                    [this, generation, fn = std::move(fn)]() mutable {
                        if (generation_ == generation)
                            fn();
                    },
                    Qt::QueuedConnection);
            };
            job(static_cast<const std::atomic<bool> &>(*flag), post);
        });
    }

private:
    QObject *owner_;
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    quint64 generation_ = 0; // only touched on the owner's thread
};

} // namespace platform
