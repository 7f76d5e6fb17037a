#include "ui/window/qt_worker_host.h"

#include <QMetaObject>

namespace salvora::ui {

QtWorkerHost::~QtWorkerHost() {
    // Only reached once the window has seen every worker end; a watcher still
    // here has posted its notice and is returning.
    for (std::thread& w : watchers_)
        if (w.joinable()) w.join();
}

void QtWorkerHost::Adopt(std::thread worker) {
    if (!worker.joinable()) return;
    auto shared = std::make_shared<std::thread>(std::move(worker));
    watchers_.emplace_back([this, shared] {
        shared->join();
        {
            std::lock_guard<std::mutex> lock(endedMutex_);
            ended_.push_back(std::this_thread::get_id());
        }
        // The notice carries no data; the list above says which watcher ended.
        QMetaObject::invokeMethod(this, "CollectEnded", Qt::QueuedConnection);
    });
}

void QtWorkerHost::CollectEnded() {
    std::vector<std::thread::id> ended;
    {
        std::lock_guard<std::mutex> lock(endedMutex_);
        ended.swap(ended_);
    }
    if (ended.empty()) return;
    for (std::thread::id id : ended) {
        for (auto it = watchers_.begin(); it != watchers_.end(); ++it) {
            if (it->get_id() != id) continue;
            // The watcher's last act was to post the notice.
            it->join();
            watchers_.erase(it);
            break;
        }
    }
    emit workerEnded();
}

}  // namespace salvora::ui
