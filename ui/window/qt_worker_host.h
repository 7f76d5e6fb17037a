#pragma once
// The workers of the desktop window. Each adopted worker gets a watcher that
// waits for it and then tells the window's thread, through its event queue,
// that it has ended; the window's thread itself never waits for a worker.
#include <QObject>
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

    // On the window's thread.
    void Adopt(std::thread worker) override;
    int Running() const { return static_cast<int>(watchers_.size()); }

    // Joins the watchers that have reported their worker's end.
    Q_INVOKABLE void CollectEnded();

signals:
    // A worker has ended (emitted on the window's thread, after its watcher is gone).
    void workerEnded();

private:
    std::list<std::thread> watchers_;
    // Watchers whose worker has ended, reported under the lock.
    std::mutex endedMutex_;
    std::vector<std::thread::id> ended_;
};

}  // namespace salvora::ui
