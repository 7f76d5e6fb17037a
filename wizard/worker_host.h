#pragma once
// Where the page logic hands the work it does not do on the window's thread:
// the engines' workers it starts, and the steps of a page that read the disk
// or walk many rows. The desktop window runs both on threads it watches and
// learns on its own thread when each has ended, so it never waits for one;
// the command line and the tests of the page logic simply wait.
#include <functional>
#include <thread>

namespace salvora {

class WorkerHost {
public:
    virtual ~WorkerHost() = default;
    // Takes over a started worker; an empty thread (nothing started) is ignored.
    virtual void Adopt(std::thread worker) = 0;
    // A step of the page logic that reads the disk or walks many rows (a
    // listing, a page built from the partition tables, Back over a million
    // rows). One step runs at a time, and no other command is taken
    // meanwhile; the front end may show its wait dialog when it lasts. By
    // default it runs at once on the caller's thread.
    virtual void RunStep(std::function<void()> step) { step(); }
};

// Waits for every worker as it is handed over.
class JoiningWorkerHost : public WorkerHost {
public:
    void Adopt(std::thread worker) override {
        if (worker.joinable()) worker.join();
    }
};

}  // namespace salvora
