#pragma once
// The desktop program's way to udisks2: the same calls as the core's client,
// made through Qt D-Bus. Called on the window's thread (the first read of a
// disk chosen on the disk page), it keeps the window answering while polkit's
// password dialog is open; on a worker it simply waits.
#include <QString>

#include "disk/udisks_client.h"

namespace salvora::ui {

class QtUdisksOpener final : public BackupOpener {
public:
    // An empty address is the system bus; tests give a private one.
    explicit QtUdisksOpener(QString address = {}) : address_(std::move(address)) {}
    BackupOpenResult OpenForBackup(const std::string& devicePath) override;

private:
    QString address_;
};

}  // namespace salvora::ui
