#pragma once
// One job at a time on a worker thread for a QObject, where only the latest
// request counts: starting a job cancels the running one (it stops at its
// next look at the flag), waits for it, and from then on drops what it still
// posts. What a job posts runs on the owner's thread. startBeside() does not
// wait: for a job that may block where it cannot look at the flag (a server
// that does not answer), it is left to end on its own and joined later.
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

class LatestJob {
public:
    explicit LatestJob(QObject *owner) : owner_(owner) {}
    // Joins the worker, so the owner and everything the job uses outlive it.
    ~LatestJob()
    {
        cancel();
        wait();
        for (Retired &r : retired_)
            r.worker.join();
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
        run(std::move(job));
    }

    // As start(), but the running job is not waited for: what it still posts
    // is dropped all the same. It must not share anything with the next job.
    template <typename Job>
    void startBeside(Job job)
    {
        cancel();
        if (worker_.joinable())
            retired_.push_back({std::move(worker_), done_});
        std::erase_if(retired_, [](Retired &r) {
            if (!r.done->load())
                return false;
            r.worker.join();
            return true;
        });
        run(std::move(job));
    }

private:
    struct Retired {
        std::thread worker;
        std::shared_ptr<std::atomic<bool>> done;
    };

    template <typename Job>
    void run(Job job)
    {
        cancel_ = std::make_shared<std::atomic<bool>>(false);
        done_ = std::make_shared<std::atomic<bool>>(false);
        const quint64 generation = generation_;
        worker_ = std::thread([this, generation, flag = cancel_, done = done_, job = std::move(job)]() mutable {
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
            done->store(true);
        });
    }

    QObject *owner_;
    std::thread worker_;
    std::vector<Retired> retired_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<std::atomic<bool>> done_;
    quint64 generation_ = 0; // only touched on the owner's thread
};

} // namespace platform
