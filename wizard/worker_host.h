#pragma once
// Where the page logic hands the worker threads it starts. The desktop window
// watches them and learns on its own thread when each has ended, so it never
// waits for one; the command line and the tests of the page logic simply
// wait.
#include <thread>

namespace salvora {

class WorkerHost {
public:
    virtual ~WorkerHost() = default;
    // Takes over a started worker; an empty thread (nothing started) is ignored.
    virtual void Adopt(std::thread worker) = 0;
};

// Waits for every worker as it is handed over.
class JoiningWorkerHost : public WorkerHost {
public:
    void Adopt(std::thread worker) override {
        if (worker.joinable()) worker.join();
    }
};

}  // namespace salvora
