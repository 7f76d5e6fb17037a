#pragma once
// The workers of the desktop window. Each adopted worker gets a watcher that
// waits for it and then tells the window's thread, through its event queue,
// that it has ended; the window's thread itself never waits for a worker.
#include <QObject>
#include <list>
#include <memory>
#include <thread>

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

signals:
    // A worker has ended (emitted on the window's thread, after its watcher is gone).
    void workerEnded();

private:
    void Ended(std::thread::id watcher);
    std::list<std::thread> watchers_;
};

}  // namespace salvora::ui
