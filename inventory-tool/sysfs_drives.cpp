/*
 * Turns the entries of the sysfs block directory into an ordered list of Drive records. ListDrives
 * collects the names that KindRank accepts, sorts them, then probes their attribute files through
 * ReadAttribute and ReadNumber, dropping partitions, hidden nodes, loop devices without a backing
 * file and devices of size zero. An attribute that cannot be read leaves its field empty and the
 * drive in the list. The geometry is the one part that opens the device node itself.
 */
#include "sysfs_drives.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tavrin {

namespace {

// An attribute file's first line without surrounding blanks.
std::optional<std::string> ReadAttribute(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    // An empty file makes getline set the fail and end flags but not the bad one, so it gives an
    // empty text; nullopt means that opening or reading went wrong.
    if (in.bad()) return std::nullopt;
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    line.erase(line.begin(), std::find_if(line.begin(), line.end(), notSpace));
    line.erase(std::find_if(line.rbegin(), line.rend(), notSpace).base(), line.end());
    return line;
}

std::optional<std::uint64_t> ReadNumber(const std::string& path) {
    auto text = ReadAttribute(path);
    // Nineteen digits cannot overflow: 9999999999999999999 is still below 2^64 - 1 =
    // 18446744073709551615, while some twenty-digit numbers are above it.
    if (!text || text->empty() || text->size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

bool AllDigits(const std::string& s, std::size_t from, std::size_t to) {
    // An empty range is refused, so a bare "loop" or an "nvmen1" without a controller number is
    // not taken for a disk.
    if (from >= to || to > s.size()) return false;
    for (std::size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool LettersAfter(const std::string& s, std::size_t from) {
    if (from >= s.size()) return false;
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] < 'a' || s[i] > 'z') return false;
    return true;
}

// Rank of a kernel name among the kinds of data disks; -1 for anything else.
int KindRank(const std::string& name) {
    auto starts = [&](const char* p) { return name.rfind(p, 0) == 0; };
    // "sda" passes, while "sda1" fails at its digit, which already keeps these partitions out by
    // name.
    if ((starts("sd") || starts("hd")) && LettersAfter(name, 2)) return 0;
    if (starts("nvme")) {
        // nvme<ctrl>n<ns>; the hidden per-path nodes nvme<a>c<b>n<c> are not disks.
        std::size_t n = name.find('n', 4);
        // In "nvme0n1" the n is at 5, leaving the digits "0" and "1". In "nvme0c1n1" it is at 7,
        // and "0c1" is not all digits.
        if (n != std::string::npos && AllDigits(name, 4, n) && AllDigits(name, n + 1, name.size())) return 1;
        return -1;
    }
    if (starts("vd") && LettersAfter(name, 2)) return 2;
    if (starts("xvd") && LettersAfter(name, 3)) return 2;
    // mmcblk0boot0 and mmcblk0rpmb are hardware areas of the card, not disks.
    if (starts("mmcblk") && AllDigits(name, 6, name.size())) return 3;
    if (starts("loop") && AllDigits(name, 4, name.size())) return 4;
    return -1;
}

std::string Joined(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    return b.empty() ? a : a + " " + b;
}

std::optional<std::string> ModelOf(const std::string& dir, int rank) {
    if (rank == 4) {
        auto backing = ReadAttribute(dir + "/loop/backing_file");
        if (!backing || backing->empty()) return std::nullopt;
        std::size_t slash = backing->find_last_of('/');
        return slash == std::string::npos ? *backing : backing->substr(slash + 1);
    }
    auto model = ReadAttribute(dir + "/device/model");
    if (model && !model->empty()) {
        auto vendor = ReadAttribute(dir + "/device/vendor");
        // SATA disks behind libata all say "ATA"; the model alone names them.
        std::string maker = vendor.value_or("");
        if (maker == "ATA" || maker.rfind("0x", 0) == 0) maker.clear();
        return Joined(maker, *model);
    }
    auto name = ReadAttribute(dir + "/device/name");  // MMC/SD cards
    if (name && !name->empty()) return name;
    return std::nullopt;
}

void DeviceGeometry(const std::string& devicePath, Drive& d) {
    int fd = ::open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct hd_geometry geo {};
    // Both values must be above zero before either is stored, so the pair is set together or stays
    // 0, which means no geometry was reported.
    if (::ioctl(fd, HDIO_GETGEO, &geo) == 0 && geo.heads > 0 && geo.sectors > 0) {
        d.heads = geo.heads;
        d.sectorsPerTrack = geo.sectors;
    }
    ::close(fd);
}

}  // namespace

std::vector<Drive> ListDrives(const std::string& sysfsRoot, const std::string& devRoot) {
    struct Candidate {
        int rank;
        std::string name;
    };
    std::vector<Candidate> found;
    const std::string blockDir = sysfsRoot + "/block";
    if (DIR* dir = ::opendir(blockDir.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name.empty() || name[0] == '.') continue;
            int rank = KindRank(name);
            if (rank >= 0) found.push_back({rank, name});
        }
        ::closedir(dir);
    }
    // readdir promises no order, so the sort is what fixes the drive numbers. Comparing lengths
    // first also puts loop2 before loop10.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();  // sdb before sdaa
        return a.name < b.name;
    });

    std::vector<Drive> drives;
    for (const Candidate& c : found) {
        const std::string dir = blockDir + "/" + c.name;
        if (::access((dir + "/partition").c_str(), F_OK) == 0) continue;
        auto hidden = ReadAttribute(dir + "/hidden");
        if (hidden && *hidden == "1") continue;
        if (c.rank == 4) {
            auto backing = ReadAttribute(dir + "/loop/backing_file");
            if (!backing || backing->empty()) continue;
        }
        Drive d;
        d.kernelName = c.name;
        d.devicePath = devRoot + "/" + c.name;
        // An unreadable size, or one whose byte count would not fit 64 bits, leaves sizeBytes
        // empty but keeps the drive. A size of 1000215216 units gives 512110190592 bytes.
        if (auto sectors = ReadNumber(dir + "/size")) {
            if (*sectors == 0) continue;  // a reader without a medium
            if (*sectors <= UINT64_MAX / 512) d.sizeBytes = *sectors * 512;  // sysfs counts 512-byte units
        }
        if (auto removable = ReadAttribute(dir + "/removable"); removable && (*removable == "0" || *removable == "1"))
            d.removable = *removable == "1";
        d.model = ModelOf(dir, c.rank);
        DeviceGeometry(d.devicePath, d);
        drives.push_back(std::move(d));
    }
    return drives;
}

}  // namespace tavrin
