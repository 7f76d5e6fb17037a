#pragma once
// Reading a disk as an ordinary user: udisks2 opens the device read-only
// (org.freedesktop.UDisks2.Block.OpenForBackup) after polkit has asked for
// the administrator's password, and hands the descriptor over D-Bus. The
// desktop program makes the same calls through Qt; this client serves the
// command line.
#include <memory>
#include <string>

#include "base/block_source.h"

namespace salvora {

struct BackupOpenResult {
    int fd = -1;  // read-only descriptor, owned by the caller; -1 when refused
    AccessRefusal refusal = AccessRefusal::None;
    std::string detail;  // the service's own words, for the message
};

class BackupOpener {
public:
    virtual ~BackupOpener() = default;
    // Asks for a read-only descriptor of a block device. May wait for the
    // user to answer the password dialog.
    virtual BackupOpenResult OpenForBackup(const std::string& devicePath) = 0;
};

inline constexpr const char* kUdisksService = "org.freedesktop.UDisks2";
inline constexpr const char* kUdisksManagerPath = "/org/freedesktop/UDisks2/Manager";
inline constexpr const char* kUdisksManagerInterface = "org.freedesktop.UDisks2.Manager";
inline constexpr const char* kUdisksBlockInterface = "org.freedesktop.UDisks2.Block";
// The password dialog can stay open a long time; nothing else waits this long.
inline constexpr int kUdisksOpenTimeoutSeconds = 600;

// What an error name from the bus means for the user.
AccessRefusal RefusalOfBusError(const std::string& errorName);

// sd-bus on the system bus, or on the bus at `address` (tests run a private
// one). One connection per call: a device is asked for once, then its
// descriptor is kept. With askOnTerminal, polkit asks on the terminal (through
// pkttyagent) when standard input is one and no desktop agent is there.
class UdisksClient final : public BackupOpener {
public:
    explicit UdisksClient(std::string address = {}, bool askOnTerminal = false)
        : address_(std::move(address)), askOnTerminal_(askOnTerminal) {}
    BackupOpenResult OpenForBackup(const std::string& devicePath) override;

private:
    std::string address_;
    bool askOnTerminal_;
};

}  // namespace salvora
