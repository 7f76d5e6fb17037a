#pragma once
// The inventory store: the key/value store shared with Tavrin, kept as files.
// A key is a folder, a value is a file "<name>.value" holding the value's bytes
// (strings with their terminating zero byte). Key paths use backslashes
// ("QELM\Tarn\Size"), as Tavrin writes them. The root is $SALVORA_REGISTRY,
// else ${XDG_STATE_HOME:-$HOME/.local/state}/SalvoraDataRetriever/registry;
// Tavrin finds it by the same rule.
//
// Every run of a program keeps its own disk inventory: BeginRun makes a
// folder of this run below the root ("runs/<pid>-XXXXXX"), and from then on
// the inventory's keys ("QELM\Tarn" and below) live there, while the
// installation folder stays in the root. Tavrin is started with that folder
// as its $SALVORA_REGISTRY. So a command run while a window is open lists
// its disks without touching the window's. The folder goes when the last
// copy of the store does; folders of runs whose program has ended are
// removed by the next run.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace salvora {

// The largest value ReadRegistryText accepts, terminating zero included.
inline constexpr std::size_t kRegistryTextBuffer = 260;

enum class KeyAccess { Read, SetValue, Delete, Full };

class InventoryStore {
public:
    // The store at the root of the environment rule above.
    InventoryStore();
    explicit InventoryStore(std::string root);

    // Root of the environment rule; empty when neither variable nor HOME is set.
    static std::string DefaultRoot();
    const std::string& Root() const { return root_; }

    // Makes this run's inventory folder (once; later calls keep it). False
    // when it cannot be made: the inventory then stays in the root.
    bool BeginRun();
    // Where the inventory's keys live: the run's folder once begun, else the root.
    std::string InventoryRoot() const;

    // True when the key exists and may be used with that access.
    bool OpenKey(std::string_view keyPath, KeyAccess access) const;
    // Creates the key and any missing keys above it; true when it exists afterwards.
    bool CreateKey(std::string_view keyPath) const;
    // Deletes a key with its values. Fails, like the registry, when the key
    // still has subkeys or does not exist.
    bool DeleteKey(std::string_view keyPath) const;
    bool DeleteValue(std::string_view keyPath, std::string_view valueName) const;

    // Writes text plus one zero byte, atomically (temporary file, then rename).
    // The key must exist: a string is never written into a key made for it.
    bool SetString(std::string_view keyPath, std::string_view valueName, std::string_view text) const;
    // The value's bytes when the value exists and holds at most maxBytes bytes.
    std::optional<std::vector<char>> QueryValue(std::string_view keyPath, std::string_view valueName,
                                                std::size_t maxBytes) const;

    // Folder of a key and file of a value; empty for names that cannot be
    // stored (empty root, "." or "..", a slash or zero byte in a name).
    std::string KeyFolder(std::string_view keyPath) const;
    std::string ValueFile(std::string_view keyPath, std::string_view valueName) const;

private:
    struct RunFolder;
    std::string root_;
    std::shared_ptr<RunFolder> run_;
};

// One string value read into a 260-byte buffer: its bytes up to the first zero
// byte. A missing key or value, or one longer than 260 bytes, gives "".
std::string ReadRegistryText(const InventoryStore& root, std::string_view keyPath, std::string_view valueName);

// The value name of disk n: "Disk" followed by n.
std::string DiskValueName(int diskNumber);

// Keys of the disk inventory.
namespace inventory_keys {
// The key below which everything of the disk inventory lies.
inline constexpr const char* kInventory = "QELM\\Tarn";
inline constexpr const char* kInstall = "QELM";
inline constexpr const char* kInstallDirValue = "Tarn";
inline constexpr const char* kDisks = "QELM\\Tarn";
inline constexpr const char* kCylinder = "QELM\\Tarn\\Cylinder";
inline constexpr const char* kHead = "QELM\\Tarn\\Head";
inline constexpr const char* kMediaType = "QELM\\Tarn\\MediaType";
inline constexpr const char* kModel = "QELM\\Tarn\\Model";
inline constexpr const char* kSectorsPerTrack = "QELM\\Tarn\\SectorsPerTrack";
inline constexpr const char* kSize = "QELM\\Tarn\\Size";
// Device path of each disk (block device or image file).
inline constexpr const char* kPath = "QELM\\Tarn\\Path";
inline constexpr const char* kDisplayDevice = "QELM\\Tarn\\DisplayDevice";
}  // namespace inventory_keys

}  // namespace salvora
