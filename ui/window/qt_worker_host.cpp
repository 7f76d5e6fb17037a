/*
 * Keeps worker threads from being waited for on the window's thread. Adopt pairs a worker with a
 * watcher thread that joins it, notes its own id in ended_ and queues a call to CollectEnded,
 * which then joins the watcher. RunStep feeds a queue that one adopted worker drains until it is
 * empty. One mutex guards the watchers, the ended ids and the step queue.
 */
#include "ui/window/qt_worker_host.h"

#include <QMetaObject>

namespace salvora::ui {

QtWorkerHost::~QtWorkerHost() {
    // Only reached once the window has seen every worker end; a watcher still
    // here has posted its notice and is returning.
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& w : watchers_)
        if (w.joinable()) w.join();
}

int QtWorkerHost::Running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(watchers_.size());
}

void QtWorkerHost::Adopt(std::thread worker) {
    if (!worker.joinable()) return;
    auto shared = std::make_shared<std::thread>(std::move(worker));
    // Held until the watcher is in the list: a worker that ends at once cannot report an id
    // CollectEnded would fail to find.
    std::lock_guard<std::mutex> lock(mutex_);
    watchers_.emplace_back([this, shared] {
        shared->join();
        {
            std::lock_guard<std::mutex> ended(mutex_);
            ended_.push_back(std::this_thread::get_id());
        }
        // The notice carries no data; the list above says which watcher ended.
        QMetaObject::invokeMethod(this, "CollectEnded", Qt::QueuedConnection);
    });
}

bool QtWorkerHost::StepRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stepWorker_;
}

void QtWorkerHost::RunStep(std::function<void()> step) {
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        steps_.push_back(std::move(step));
        start = !stepWorker_;
        // Set under the lock that queued the step, and cleared only under the lock that finds the
        // queue empty, so no step is left without a worker.
        stepWorker_ = true;
    }
    if (start) {
        Adopt(std::thread([this] {
            for (;;) {
                std::function<void()> next;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (steps_.empty()) {
                        stepWorker_ = false;
                        return;
                    }
                    next = std::move(steps_.front());
                    steps_.pop_front();
                }
                // Runs unlocked, since a step may itself call Adopt or RunStep, which take the
                // mutex.
                next();
            }
        }));
    }
    emit stepStarted();
}

void QtWorkerHost::CollectEnded() {
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One call may collect several watchers; the notices left over then find nothing and emit
        // nothing.
        if (ended_.empty()) return;
        for (std::thread::id id : ended_) {
            for (auto it = watchers_.begin(); it != watchers_.end(); ++it) {
                if (it->get_id() != id) continue;
                done.push_back(std::move(*it));
                watchers_.erase(it);
                break;
            }
        }
        ended_.clear();
    }
    // The watcher's last act was to post the notice.
    for (std::thread& w : done) w.join();
    emit workerEnded();
}

}  // namespace salvora::ui
