/*
 * Looks up the real path behind a logical device name and hands out the provider of the bytes. One
 * mutex guards the paths, the provider and the refused paths, so a remap may come from another
 * thread than the reads. A provider swapped out lives on until the last holder of its shared_ptr
 * lets go.
 */
#include "session/disk_access.h"

namespace salvora {

DiskAccess::DiskAccess() : provider_(std::make_shared<FileSourceProvider>()) {
    for (int i = 0; i < kMaxDisks; ++i) DeviceName[i] = "\\\\.\\PhysicalDrive" + std::to_string(i);
    // Keys match exactly, so the floppy is stored under the upper-case letter. Physical disks stay
    // unmapped until MapDisk.
    paths_["\\\\.\\A:"] = kFloppyDevicePath;
}

void DiskAccess::MapDevice(const std::string& logicalName, const std::string& realPath) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_[logicalName] = realPath;
}

void DiskAccess::MapDisk(int diskNumber, const std::string& realPath) {
    if (diskNumber < 0 || diskNumber >= kMaxDisks) return;
    MapDevice(DeviceName[diskNumber], realPath);
}

void DiskAccess::MapFloppy(const std::string& realPath) { MapDevice("\\\\.\\A:", realPath); }

std::string DiskAccess::Resolve(const std::string& logicalName) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = paths_.find(logicalName);
    return it == paths_.end() ? std::string() : it->second;
}

std::string DiskAccess::PathOfDisk(int diskNumber) const {
    if (diskNumber < 0 || diskNumber >= kMaxDisks) return {};
    return Resolve(DeviceName[diskNumber]);
}

void DiskAccess::SetProvider(std::shared_ptr<BlockSourceProvider> provider) {
    std::lock_guard<std::mutex> lock(mutex_);
    provider_ = std::move(provider);
}

std::shared_ptr<BlockSourceProvider> DiskAccess::Provider() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return provider_;
}

std::shared_ptr<BlockSourceProvider> DiskAccess::Route(const std::string& logicalName, std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = paths_.find(logicalName);
    // Clearing keeps a reused string from still naming the previous device.
    if (it == paths_.end()) path.clear();
    else path = it->second;
    return provider_;
}

bool DiskAccess::FirstDenial(const std::string& realPath) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Testing and recording are one insert under the lock, so two threads never both get true for
    // one path.
    return denied_.insert(realPath).second;
}

void DiskAccess::ForgetDenials() {
    std::lock_guard<std::mutex> lock(mutex_);
    denied_.clear();
}

}  // namespace salvora
