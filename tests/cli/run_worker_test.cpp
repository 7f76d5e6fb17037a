// The command line's wait for a worker: woken by the worker's end, by a
// wake request and by Ctrl-C, never by a timer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "cli/cli_context.h"

namespace salvora::cli {
namespace {

// A worker that waits until it is told to stop, as a scan does.
struct StoppableWork {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;

    void Run() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stop; });
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        cv.notify_all();
    }
};

TEST(RunWorker, CtrlCReachesTheWaitingThreadWhichStopsTheWorker) {
    InstallInterruptHandler();
    StoppableWork work;
    int interrupts = 0;
    // The worker raises the signal itself once running; the waiting thread
    // must wake from it and call the stop command, or the worker never ends.
    RunWorker(
        [&] {
            std::raise(SIGINT);
            work.Run();
        },
        [&] {
            ++interrupts;
            work.Stop();
        });
    EXPECT_EQ(interrupts, 1);
}

TEST(RunWorker, EachWakeRunsTheWakeStepOnTheWaitingThread) {
    const std::thread::id waiter = std::this_thread::get_id();
    std::atomic<int> seen{0};
    StoppableWork work;
    RunWorker(
        [&] {
            // The waiting thread stops this worker from its wake step.
            WakeWorkerWaiter();
            work.Run();
        },
        {},
        [&] {
            EXPECT_EQ(std::this_thread::get_id(), waiter);
            if (seen++ == 0) work.Stop();
        });
    EXPECT_GE(seen.load(), 1);
}

}  // namespace
}  // namespace salvora::cli
