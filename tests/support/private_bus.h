#pragma once
// A private D-Bus daemon for one test, and the mock udisks2 service
// (tests/disk/mock_udisks2.py) on it: nothing reaches the machine's own bus.
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/image_tools.h"

namespace salvora::testing {

class PrivateBus {
public:
    PrivateBus();  // throws when dbus-daemon cannot be started
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const std::string& address() const { return address_; }

    // Starts the mock udisks2 service with devices "DEVICE=IMAGE:ANSWER"
    // (grant, refuse, dismiss) and waits until it owns its name. Each
    // OpenForBackup is a line of CallLog().
    void StartMockUdisks(const std::vector<std::string>& devices);
    std::vector<std::string> CallLog() const;

private:
    TempDir dir_;
    std::string address_;
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
};

}  // namespace salvora::testing
