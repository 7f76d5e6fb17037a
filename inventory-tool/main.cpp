// Tavrin: writes the machine's disk drives into the inventory store that the
// main program reads. No window, no output; the arguments are ignored (the
// main program passes its own path and an empty text), but --version and
// --help answer and write nothing.
//
// The store: a key is a folder below the root, a value is a file
// "<name>.value" holding the text and one zero byte. The root is
// $SALVORA_REGISTRY, else ${XDG_STATE_HOME:-$HOME/.local/state}/
// SalvoraDataRetriever/registry. The main program creates the keys before it
// starts the tool; the tool never creates one. TAVRIN_SYSFS and TAVRIN_DEV
// replace /sys and /dev (used by the tests).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sysfs_drives.h"

namespace {

std::string StoreRoot() {
    const char* explicitRoot = std::getenv("SALVORA_REGISTRY");
    if (explicitRoot && *explicitRoot) return explicitRoot;
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
        base = std::string(home) + "/.local/state";
    }
    return base + "/SalvoraDataRetriever/registry";
}

std::string EnvOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// key path "QELM\Tarn\Size" -> "<root>/QELM/Tarn/Size"
std::string KeyFolder(const std::string& root, const std::string& keyPath) {
    std::string folder = root + "/";
    for (char c : keyPath) folder += c == '\\' ? '/' : c;
    return folder;
}

// Sets a string value in an existing key: written to a temporary file and
// renamed, so the main program never reads half a value. A missing key gets
// nothing.
void WriteStoreString(const std::string& root, const std::string& keyPath, const std::string& name,
                      const std::string& value) {
    if (root.empty()) return;
    const std::string folder = KeyFolder(root, keyPath);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (name.find('/') != std::string::npos) return;
    std::string tmp = folder + "/.tmp-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return;
    std::string bytes = value;
    bytes.push_back('\0');
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), (folder + "/" + name + ".value").c_str()) != 0) ::unlink(tmp.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "Tavrin " << SALVORA_VERSION << "\n";
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << "usage: Tavrin\n"
                     "Writes the machine's disk drives into the inventory store of SalvoraDataRetriever\n"
                     "($SALVORA_REGISTRY, else ${XDG_STATE_HOME:-~/.local/state}/SalvoraDataRetriever/registry)\n"
                     "and ends. The main program starts it; other arguments are ignored.\n"
                     "  --version   the program's version\n";
        return 0;
    }
    const std::string root = StoreRoot();
    const auto drives = tavrin::ListDrives(EnvOr("TAVRIN_SYSFS", "/sys"), EnvOr("TAVRIN_DEV", "/dev"));

    // Working values are kept from one drive to the next: a drive whose
    // attribute cannot be read gets the previous drive's value.
    std::string media;
    std::uint64_t sizeBytes = 0;
    std::string model;
    int index = 0;
    for (const tavrin::Drive& drive : drives) {
        const std::string name = "Disk" + std::to_string(index++);
        if (drive.removable) media = *drive.removable ? "Removable Media" : "Fixed hard disk media";
        if (!media.empty()) {
            if (drive.sizeBytes) sizeBytes = *drive.sizeBytes;
            if (drive.model) model = *drive.model;
        }
        if (media.empty()) continue;

        // The device's own geometry when it reports one, else the usual
        // translation; cylinders rounded up to cover the last sectors.
        std::uint32_t heads = drive.heads ? drive.heads : 255;
        std::uint32_t sectors = drive.sectorsPerTrack ? drive.sectorsPerTrack : 63;
        const std::uint64_t perCylinder = std::uint64_t(heads) * sectors;
        const std::uint64_t cylinders = (sizeBytes / 512 + perCylinder - 1) / perCylinder;

        WriteStoreString(root, "QELM\\Tarn", name, name);
        WriteStoreString(root, "QELM\\Tarn\\MediaType", name, media);
        WriteStoreString(root, "QELM\\Tarn\\Size", name, std::to_string(sizeBytes));
        WriteStoreString(root, "QELM\\Tarn\\Model", name, model);
        WriteStoreString(root, "QELM\\Tarn\\Head", name, std::to_string(heads));
        WriteStoreString(root, "QELM\\Tarn\\Cylinder", name, std::to_string(cylinders));
        WriteStoreString(root, "QELM\\Tarn\\SectorsPerTrack", name, std::to_string(sectors));
        WriteStoreString(root, "QELM\\Tarn\\Path", name, drive.devicePath);
    }
    return 0;
}
