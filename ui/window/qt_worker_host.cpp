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
        const std::thread::id self = std::this_thread::get_id();
        QMetaObject::invokeMethod(this, [this, self] { Ended(self); }, Qt::QueuedConnection);
    });
}

void QtWorkerHost::Ended(std::thread::id watcher) {
    for (auto it = watchers_.begin(); it != watchers_.end(); ++it) {
        if (it->get_id() != watcher) continue;
        // The watcher's last act was to post this notice.
        it->join();
        watchers_.erase(it);
        break;
    }
    emit workerEnded();
}

}  // namespace salvora::ui
