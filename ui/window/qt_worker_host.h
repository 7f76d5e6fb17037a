#pragma once
// The workers of the desktop window. Each adopted worker gets a watcher that
// waits for it and then tells the window's thread, through its event queue,
// that it has ended; the window's thread itself never waits for a worker.
// A step of the page logic (RunStep) is such a worker too, counted apart so
// that the window knows a page is being made and takes no other command.
#include <QObject>
#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "wizard/worker_host.h"

namespace salvora::ui {

class QtWorkerHost : public QObject, public WorkerHost {
    Q_OBJECT
public:
    explicit QtWorkerHost(QObject* parent = nullptr) : QObject(parent) {}
    ~QtWorkerHost() override;

    // On any thread: a step may start the engine's worker it leads to.
    void Adopt(std::thread worker) override;
    // Steps run one after another on one worker, in the order handed over.
    void RunStep(std::function<void()> step) override;
    int Running() const;
    bool StepRunning() const;

    // Joins the watchers that have reported their worker's end.
    Q_INVOKABLE void CollectEnded();

signals:
    // A worker has ended (emitted on the window's thread, after its watcher is gone).
    void workerEnded();
    // A step was handed over (emitted on the thread that handed it).
    void stepStarted();

private:
    mutable std::mutex mutex_;
    std::list<std::thread> watchers_;
    // Watchers whose worker has ended, reported under the lock.
    std::vector<std::thread::id> ended_;
    std::deque<std::function<void()>> steps_;
    bool stepWorker_ = false;  // a worker is running the steps
};

}  // namespace salvora::ui
