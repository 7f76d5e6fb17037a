/*
 * Builds the list of disks a session offers, with the inventory store as the meeting point between
 * this program, the external tool and the disk images. ListDisks empties the store, runs the tool
 * to fill it, adds the images after the tool's disks and then reads everything back into the tree,
 * the session's disk mapping and state.DiskItems. A disk's fields lie under separate keys but
 * share one value name, made from its number, and a non-empty value under kDisks is what marks the
 * disk as present. The detail functions later fill the result list from the store or from the scan
 * state.
 */
#include "disk/disk_listing.h"

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include "base/block_source.h"
#include "base/text.h"
#include "disk/sector_reader.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace fs = std::filesystem;
namespace keys = inventory_keys;

namespace {

constexpr int kDiskImage = 1;
constexpr int kRootImage = 2;
// Device paths are our own addition to the store and may be longer than the
// 260 bytes of the store's text values.
constexpr std::size_t kMaxDevicePath = 4096;

// The six subkeys with values per disk, in the order they are created, and
// the device paths.
constexpr const char* kDiskSubkeys[] = {keys::kCylinder, keys::kHead, keys::kMediaType, keys::kModel,
                                        keys::kSectorsPerTrack, keys::kSize, keys::kPath};

// Removes the previous run's store.
void DeleteOldStore(const InventoryStore& store) {
    // Opening with Delete access comes first, so a key that is missing or may not be deleted is
    // skipped and the loop goes on to the others.
    for (const char* key : {keys::kCylinder, keys::kHead, keys::kMediaType, keys::kModel, keys::kSectorsPerTrack,
                            keys::kSize, keys::kPath, keys::kDisplayDevice, keys::kDisks}) {
        if (store.OpenKey(key, KeyAccess::Delete)) store.DeleteKey(key);
    }
    // A key that could not be deleted keeps its subkeys: at least clear the marks.
    if (store.OpenKey(keys::kDisks, KeyAccess::Full)) {
        // Without its mark a disk is passed over by ListDisks, even if its other values survive.
        for (int n = 0; n < kMaxDisks; ++n) store.DeleteValue(keys::kDisks, DiskValueName(n));
    }
}

// Reads with the longer limit of device paths and stops at the first NUL, so a stored terminator
// does not become part of the path. An absent value gives an empty path, which leaves the disk
// unmapped.
std::string DevicePathOf(const InventoryStore& store, int n) {
    auto value = store.QueryValue(keys::kPath, DiskValueName(n), kMaxDevicePath);
    if (!value) return {};
    std::string path;
    for (char c : *value) {
        if (c == '\0') break;
        path.push_back(c);
    }
    return path;
}

// An existing root is reused. Only an empty tree gets a new one and sets the wizard back to the
// startup step, which ListDisks then moves on to the disk step.
TreeItem DiskTreeRoot(Session& session) {
    WindowOps& w = session.window;
    TreeItem root = w.FirstChild(TreeId::Disk, kNoItem);
    if (root == kNoItem) {
        session.state.WizardStep = kStepStartup;
        root = w.InsertItem(TreeId::Disk, kNoItem, "My Computer", kRootImage, kRootImage);
    }
    return root;
}

// A name or path for the tree: well-formed UTF-8 without control characters,
// without the padding sysfs models carry, and of a length a row can show.
std::string PrintableName(std::string_view text, std::size_t maxBytes) {
    std::string out = WellFormedUtf8(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    const std::size_t first = out.find_first_not_of(' ');
    // Text of nothing but spaces becomes empty, which DiskItemNames takes as the sign to try its
    // next choice of name.
    if (first == std::string::npos) return {};
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out.size() > maxBytes) {
        // The cut moves back over continuation bytes so that no character is split. With maxBytes
        // 80 and a three-byte character at bytes 79 to 81, byte 80 is a continuation, so the cut
        // falls to 79 and the character is dropped whole. The ellipsis is added after the cut, so
        // the result may exceed maxBytes by its three bytes.
        std::size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out = out.substr(0, cut) + "\u2026";
    }
    return out;
}

}  // namespace

// Returns one name per source, in the same order, which ListDisks relies on to pair names with
// disks. Names that clash are told apart in two rounds, first by location and then by number: two
// images "disk.img" of equal size in /a and /b become "disk.img — /a" and "disk.img — /b", each
// followed by its size.
std::vector<std::string> DiskItemNames(const std::vector<DiskNameSource>& disks) {
    constexpr std::size_t kLongestName = 80;
    constexpr std::size_t kLongestFolder = 120;
    const std::size_t n = disks.size();
    std::vector<std::string> bases(n), sizes(n), names(n);
    for (std::size_t i = 0; i < n; ++i) {
        const DiskNameSource& d = disks[i];
        std::string base = PrintableName(d.model, kLongestName);
        // Without a usable model the last part of the path serves, and without that a general
        // word, so a base is never empty.
        if (base.empty()) base = PrintableName(fs::path(d.path).filename().string(), kLongestName);
        if (base.empty()) base = d.image ? "Disk image" : "Disk";
        bases[i] = base;
        // Kept apart from the base, so that a location can later be put between the two.
        sizes[i] = " (" + ByteCountText(d.bytes) + ")";
        names[i] = base + sizes[i];
    }
    // Compares the names as they stand at the moment of the call, so its answer changes once names
    // are rewritten.
    auto repeated = [&](std::size_t i) {
        for (std::size_t j = 0; j < n; ++j)
            if (j != i && names[j] == names[i]) return true;
        return false;
    };
    // What tells two alike apart: an image's folder, a device's node.
    std::vector<bool> alike(n);
    // All clashes are marked before a name changes. Renaming in the same pass would make the
    // second of a pair look unique, and it would miss its location.
    for (std::size_t i = 0; i < n; ++i) alike[i] = repeated(i);
    for (std::size_t i = 0; i < n; ++i) {
        if (!alike[i]) continue;
        const fs::path path(disks[i].path);
        const std::string where = disks[i].image ? PrintableName(path.parent_path().string(), kLongestFolder)
                                                 : PrintableName(disks[i].path, kLongestFolder);
        if (!where.empty()) names[i] = bases[i] + " \u2014 " + where + sizes[i];
    }
    // The same file listed twice: only its place in the list is left.
    for (std::size_t i = 0; i < n; ++i) alike[i] = repeated(i);
    // k counts through the whole list and not per name: two different pairs that still clash get
    // #1 to #4.
    for (std::size_t i = 0, k = 0; i < n; ++i)
        if (alike[i]) names[i] += " #" + std::to_string(++k);
    return names;
}

int DiskOfItem(const ScanState& state, TreeItem item) {
    // Slots of DiskItems without a disk hold kNoItem, so without this test "no item" would match
    // the first free slot.
    if (item == kNoItem) return -1;
    for (int n = 0; n < kMaxDisks; ++n)
        if (state.DiskItems[static_cast<std::size_t>(n)] == item) return n;
    return -1;
}

std::string TavrinPath(const std::string& installDir) { return installDir + "/Tavrin"; }

// Stores the program's own folder as the installation folder, but only if an executable Tavrin
// lies in it; otherwise the store stays as it was and the result is false.
bool RecordInstallFolderOfProgram(const InventoryStore& store) {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return false;
    std::string dir(buf, static_cast<std::size_t>(n));
    // "/opt/x/salvora" gives "/opt/x". A program directly under the root gives an empty folder,
    // which the next line turns down.
    dir = dir.substr(0, dir.find_last_of('/'));
    if (dir.empty() || ::access(TavrinPath(dir).c_str(), X_OK) != 0) return false;
    return store.CreateKey(keys::kInstall) && store.SetString(keys::kInstall, keys::kInstallDirValue, dir);
}

std::string TavrinBesideProgram() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string dir(buf, static_cast<std::size_t>(n));
    dir = dir.substr(0, dir.find_last_of('/'));
    // The program's own folder is tried before the neighbouring inventory-tool folder, and the
    // first executable file wins. Nothing is written to the store.
    for (const std::string& candidate : {TavrinPath(dir), dir + "/../inventory-tool/Tavrin"})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    return {};
}

// Returns the program's exit status, or -1 when fork or the wait fails or a signal ended the
// child. A failed exec shows as 127, which the program itself could also return.
int RunProgramAndWait(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment) {
    // Everything the child needs is made before the fork: after it, the child
    // only calls exec and _exit.
    std::vector<char*> argv;
    std::string program = path;
    argv.push_back(program.data());
    // execve wants writable char pointers, so they point into these local copies. The vector must
    // not grow or change once the pointers are taken, and the same holds for env below.
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env(environment);
    // The caller's entries come first and replace inherited ones of the same name: with
    // "SALVORA_REGISTRY=/a" given, an inherited "SALVORA_REGISTRY=/b" is left out. Passing both
    // would leave it to the child which one counts.
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& own : environment)
            if (own.substr(0, own.find('=')) == name) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal handled during the wait interrupts waitpid with EINTR; the wait is then repeated,
    // so that the child is still collected.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An empty result means the path can be used; otherwise it is a message for the user. Images and
// block devices leave the switch, because for them the kind is right and the size is what rules
// them out.
std::string DiskPathRefusal(const DiskPathCheck& check, const std::string& path) {
    if (check.Usable()) return {};
    switch (check.kind) {
        case DiskPathKind::Missing: return "no such disk or image: " + path;
        case DiskPathKind::Folder: return path + " is a folder, not a disk or a disk image";
        case DiskPathKind::Fifo: return path + " is a named pipe (FIFO), not a disk or a disk image";
        case DiskPathKind::Socket: return path + " is a socket, not a disk or a disk image";
        case DiskPathKind::CharacterDevice: return path + " is a character device, not a disk or a disk image";
        case DiskPathKind::OtherKind: return path + " is not a disk or a disk image";
        case DiskPathKind::Unreadable:
            // A recorded refusal explains more than the plain error number, so it goes first.
            // Without either, the message ends after the path.
            if (check.refusal != AccessRefusal::None) return NoPermissionMessage(path, check.refusal);
            return "cannot read " + path + (check.error ? ": " + std::string(std::strerror(check.error)) : "");
        case DiskPathKind::Image:
        case DiskPathKind::BlockDevice: break;
    }
    // An image of 100 bytes ends here, while an image of 0 bytes and a block device go on to the
    // "is empty" message.
    if (check.kind == DiskPathKind::Image && check.sizeBytes > 0)
        return path + " holds " + Dec64(check.sizeBytes) + (check.sizeBytes == 1 ? " byte" : " bytes") +
               ", less than one sector of 512 bytes: it is not a disk image";
    return path + " is empty: it holds no sector to read";
}

// Enters an image in the store in the same form as a disk, so that ListDisks can read both back
// alike. It returns false for a number out of range, an unusable path or a failed write, and the
// image is mapped only after every value is stored.
bool RegisterDiskImage(Session& session, const InventoryStore& store, const std::string& imagePath, int diskNumber) {
    if (diskNumber < 0 || diskNumber >= kMaxDisks) return false;
    std::error_code ec;
    fs::path absolute = fs::absolute(imagePath, ec);
    if (ec) return false;
    // The stored path must not depend on the current folder. lexically_normal drops "." and ".."
    // by text alone, without following links.
    const std::string path = absolute.lexically_normal().string();
    const DiskPathCheck check = CheckDiskPath(path, session.disk.Provider().get());
    if (!check.Usable()) return false;
    // A partial last sector is read padded with zeros: the disk has whole sectors.
    const std::uint64_t sectors = check.sizeBytes / 512 + (check.sizeBytes % 512 ? 1 : 0);
    // An image of 1000 bytes has one full sector and 488 bytes more, so it counts as 2 sectors and
    // is recorded as 1024 bytes.
    const std::uint64_t bytes = sectors * 512;
    // The geometry is computed, as an image has none of its own. One sector already makes one
    // cylinder, and one sector more than perCylinder makes two.
    const std::uint64_t perCylinder = std::uint64_t(kTranslatedHeads) * kTranslatedSectorsPerTrack;
    // Rounded up, so that the partial last cylinder is searched as well.
    const std::uint64_t cylinders = (sectors + perCylinder - 1) / perCylinder;

    const std::string name = DiskValueName(diskNumber);
    // The chain stops at the first failed write, so later values may be missing when ok is false.
    bool ok = store.SetString(keys::kDisks, name, name) &&
              store.SetString(keys::kMediaType, name, kImageMediaType) &&
              store.SetString(keys::kSize, name, Dec64(bytes)) &&
              store.SetString(keys::kModel, name, absolute.filename().string()) &&
              store.SetString(keys::kHead, name, Dec(kTranslatedHeads)) &&
              store.SetString(keys::kCylinder, name, Dec64(cylinders)) &&
              store.SetString(keys::kSectorsPerTrack, name, Dec(kTranslatedSectorsPerTrack)) &&
              store.SetString(keys::kPath, name, path);
    if (!ok) {
        // Taking back the mark is enough to keep a half-written image out of the listing, since
        // disks without one are skipped.
        store.DeleteValue(keys::kDisks, name);
        return false;
    }
    session.disk.MapDisk(diskNumber, path);
    return true;
}

DiskListingResult ListDisks(Session& session, InventoryStore& store, const DiskListingOptions& options) {
    DiskListingResult result;
    WindowOps& w = session.window;
    // This run's own inventory: another program listing its disks meanwhile
    // neither removes nor rewrites what this one lists.
    store.BeginRun();
    // Every Linux system reads its disks through device files.
    session.disk.AccessMethod = 'N';
    const TreeItem root = DiskTreeRoot(session);
    session.state.WizardStep = kStepDisk;

    DeleteOldStore(store);
    if (!store.CreateKey(keys::kDisks)) {
        result.exitCode = 0;
        return result;
    }
    if (!store.CreateKey(keys::kDisks)) return result;
    for (const char* key : kDiskSubkeys) {
        if (!store.CreateKey(key)) {
            result.exitCode = 1;
            return result;
        }
    }

    // A reference into the session state: a folder read from the store here is kept for later
    // calls and not read again.
    std::string& installDir = session.state.InstallDir;
    if (installDir.empty()) installDir = ReadRegistryText(store, keys::kInstall, keys::kInstallDirValue);
    // Without an installation folder there is no tool to look for (never "/Tavrin").
    const std::string tool = !options.toolPath.empty() ? options.toolPath
                             : installDir.empty()      ? std::string()
                                                       : TavrinPath(installDir);
    struct stat st {};
    // The tool is told through its environment to write into this run's inventory. Its exit status
    // is not looked at; what counts is what it left in the store.
    if (!tool.empty() && ::stat(tool.c_str(), &st) == 0)
        RunProgramAndWait(tool, {""}, {"SALVORA_REGISTRY=" + store.InventoryRoot()});

    if (!store.OpenKey(keys::kDisks, KeyAccess::Read)) {
        result.exitCode = 0;
        return result;
    }

    // Images follow the highest disk the tool recorded.
    int nextFree = 0;
    // Gaps are not filled: with disks 0 and 2 recorded, the first image becomes disk 3.
    for (int n = 0; n < kMaxDisks; ++n)
        if (!ReadRegistryText(store, keys::kDisks, DiskValueName(n)).empty()) nextFree = n + 1;
    for (const std::string& image : options.imageFiles) {
        // Each image adds one entry to both result lists, in the order given: either its disk
        // number with an empty refusal, or -1 with a message.
        int disk = -1;
        std::string refusal = DiskPathRefusal(CheckDiskPath(image, session.disk.Provider().get()), image);
        if (refusal.empty() && nextFree < kMaxDisks && RegisterDiskImage(session, store, image, nextFree))
            disk = nextFree++;
        else if (refusal.empty())
            refusal = nextFree < kMaxDisks ? "cannot read " + image : "no disk number is left for " + image;
        result.imageDisks.push_back(disk);
        result.imageRefusals.push_back(refusal);
    }

    std::vector<int> listed;
    std::vector<DiskNameSource> sources;
    // The tool's disks and the images are read back in one pass, in order of their numbers. listed
    // and sources grow together, so one index serves both.
    for (int n = 0; n < kMaxDisks; ++n) {
        const std::string name = DiskValueName(n);
        if (ReadRegistryText(store, keys::kDisks, name).empty()) continue;
        std::string device = DevicePathOf(store, n);
        if (!device.empty()) session.disk.MapDisk(n, device);
        listed.push_back(n);
        // A negative size is raised to 0 before the cast, which would otherwise turn -1 into the
        // largest 64-bit number.
        sources.push_back({ReadRegistryText(store, keys::kModel, name), device,
                           static_cast<std::uint64_t>(std::max<std::int64_t>(0, DecimalToInt64(
                                                                                      ReadRegistryText(store, keys::kSize, name)))),
                           ReadRegistryText(store, keys::kMediaType, name) == kImageMediaType});
    }
    // The store's keys (Disk0, ...) stay internal: the user reads names.
    const std::vector<std::string> names = DiskItemNames(sources);
    // Items of an earlier listing must go, or DiskOfItem could still find a disk that is no longer
    // recorded.
    session.state.DiskItems.fill(kNoItem);
    // i is the place in the list and listed[i] the disk number. With disks 0 and 3 recorded, the
    // second row goes into DiskItems[3].
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const TreeItem item = w.InsertItem(TreeId::Disk, root, names[i], kDiskImage, kDiskImage);
        w.SetItemToolTip(TreeId::Disk, item, PrintableName(sources[i].path, kMaxDevicePath));
        session.state.DiskItems[static_cast<std::size_t>(listed[i])] = item;
    }
    w.Expand(TreeId::Disk, root);
    return result;
}

// Replaces the result list with the stored fields of one disk and keeps its model in the session
// state.
void ShowDiskDetails(Session& session, const InventoryStore& store, std::int32_t diskNumber) {
    RecordTable& list = session.tables.ResultList;
    list.Clear();
    const std::string name = DiskValueName(diskNumber);
    auto value = [&](const char* key) { return ReadRegistryText(store, key, name); };

    const std::string model = value(keys::kModel);
    session.state.DiskModel = model;
    // Whole units of 1048576 bytes, rounded down: 1500000 bytes are shown as 1 MB.
    const std::int64_t megabytes = DecimalToInt64(value(keys::kSize)) / 1048576;

    const std::string rows[] = {
        "Physical Disk Number    :   " + DecSigned(diskNumber),
        "Model                             :   " + model,
        "Media Type                    :   " + value(keys::kMediaType),
        "Cylinder                          :   " + value(keys::kCylinder),
        "Head                              :\t   " + value(keys::kHead),
        "Sector Per Track            :   " + value(keys::kSectorsPerTrack),
        "Disk Size                        :   " + DecSigned64(megabytes) + " MB",
    };
    // Every row shows image 10 of the list; the list view draws it.
    int row = 0;
    for (const std::string& text : rows) list.InsertRow(row++, text);
}

// Shows one partition in the controls and, depending on the search mode, in the result list. The
// indexes are checked before they reach the partition table, and an index out of range or another
// mode changes nothing.
void ShowPartitionDetails(Session& session, const std::string& fileSystemName, std::int32_t partitionIndex,
                          std::int32_t diskNumber) {
    if (diskNumber < 0 || diskNumber >= kMaxDisks || partitionIndex < 0 || partitionIndex >= kMaxPartitions) return;
    ScanState& state = session.state;
    const std::int16_t mode = state.SearchMode;
    if (mode != kModeStandard && mode != kModeProfessional && mode != kModeRaw) return;

    WindowOps& w = session.window;
    const PartitionEntry& entry = state.Partitions[diskNumber].entries[partitionIndex];
    // Sector numbers of GUID partition tables pass 2^31: shown whole, never wrapped.
    const std::string start = Dec64(entry.start);
    const std::string end = Dec64(entry.end);
    // The index counts from 0, the user's partition numbers from 1.
    const std::string number = DecSigned(partitionIndex + 1);

    w.SetText(ctl::kStartSector, start);
    w.SetText(ctl::kEndSector, end);
    // Other names, an empty one included, leave the control with the text it had.
    if (fileSystemName == "FAT16" || fileSystemName == "FAT32" || fileSystemName == "NTFS" || fileSystemName == "exFAT")
        w.SetText(ctl::kPartitionType, fileSystemName);

    RecordTable& list = session.tables.ResultList;
    const bool standard = mode == kModeStandard;
    const char* modeText = standard ? "Standard" : mode == kModeProfessional ? "Professional Search" : "Raw Recovery Mode";
    w.SetText(ctl::kModeText, modeText);
    state.Selection.ModeText = modeText;
    // The type and the sector range can be changed only outside the standard mode.
    for (int id : {ctl::kPartitionType, ctl::kStartSector, ctl::kEndSector}) w.Enable(id, !standard);

    if (mode == kModeStandard) {
        list.Clear();
        const std::string rows[] = {
            "Disk Number                      " + DecSigned(diskNumber),
            "Partition Number                 " + number,
            "Partition Type                     " + fileSystemName,
            "Search Mode                     " + std::string("Standard"),
            "Start Sector                        " + start,
            "End Sector                         " + end,
        };
        int row = 0;
        for (const std::string& text : rows) list.InsertRow(row++, text);
    } else if (mode == kModeProfessional) {
        list.Clear();
        list.InsertRow(0, "Partition Number : " + number);
        list.InsertRow(1, "Search Mode : Professional");
    } else {
        // Raw mode leaves the rows of the result list in place and only brings the mode controls
        // into view.
        w.Show(ctl::kModeCaption, true);
        w.Show(ctl::kModeText, true);
    }
}

}  // namespace salvora
