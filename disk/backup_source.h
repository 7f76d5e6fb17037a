#pragma once
// Block devices the user may not open are asked for through a BackupOpener
// (udisks2 and polkit): a device is opened directly when that is allowed,
// else asked for once; the descriptor is kept for every later read, and a
// refusal is kept too, so that a scan does not raise the password dialog at
// every read. Image files are never asked for.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/block_source.h"
#include "disk/udisks_client.h"

namespace salvora {

class BackupSourceProvider : public BlockSourceProvider {
public:
    // How a path is opened without help and whether it is a block device;
    // the tests stand in for a device the user may not open.
    struct Direct {
        std::function<std::shared_ptr<BlockSource>(const std::string&)> open;  // sets errno when it fails
        std::function<bool(const std::string&)> isBlockDevice;
    };
    static Direct FileSystem();

    explicit BackupSourceProvider(std::shared_ptr<BackupOpener> opener, Direct direct = FileSystem());

    std::shared_ptr<BlockSource> Open(const std::string& path) override;
    AccessRefusal Refusal(const std::string& path) const override;
    // The service's words for the last refusal of path.
    std::string RefusalDetail(const std::string& path) const;
    // The user chose the disks again: refused devices are asked for anew.
    void ForgetRefusals();

private:
    struct Refused {
        AccessRefusal why;
        std::string detail;
    };
    std::shared_ptr<BackupOpener> opener_;
    Direct direct_;
    // One device is asked for at a time: two readers of the same device must
    // not raise two dialogs.
    std::mutex asking_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<BlockSource>> open_;
    std::unordered_map<std::string, Refused> refused_;
};

}  // namespace salvora
