/*
 * Builds disk images for tests by running the real formatting tools through a shell, and edits
 * them in place with small byte writes. Tool runs go through MustRun and byte writes through
 * PokeBytes, so a nonzero exit or a short write throws and cannot pass unnoticed. A partitioned
 * image starts as a sparse file, then gets its partition table, then a file system at the
 * partition's offset; sector numbers count 512 bytes here. FaultySource passes reads to a real
 * source, fails the chosen ones and keeps its counts in the provider that opened it.
 */
#include "tests/support/image_tools.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace salvora::testing {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would land in the root directory.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/salvora-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp replaces the X's in the buffer itself, so it needs a writable, null-terminated copy,
    // and the real name is read back from there.
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // With an error code, a file that cannot be removed does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so the quote closes, an escaped one follows
        // and a new quote opens: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    // The parentheses make the redirection cover a whole list or pipeline, not just its last
    // command. A redirection inside the command still wins for its own part.
    std::string full = "(" + command + ") 2>&1";
    FILE* p = ::popen(full.c_str(), "r");
    // Status is still -1 here, so MustRun treats a shell that could not start as a failure.
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string MustRun(const std::string& command) {
    CommandResult r = RunCommand(command);
    if (r.status != 0)
        throw std::runtime_error("command failed (" + std::to_string(r.status) + "): " + command + "\n" + r.output);
    return r.output;
}

void CreateSparseFile(const std::string& path, std::uint64_t bytes) {
    { std::ofstream f(path, std::ios::binary | std::ios::trunc); }
    // Growing the emptied file adds a range that reads as zeros without writing them, which lets a
    // 3 TiB image fit on a small disk where the file system supports holes.
    std::filesystem::resize_file(path, bytes);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    // Whole reads: tests read images of tens of MiB, which a byte-wise
    // stream iterator takes many seconds over in a sanitized Debug build.
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot read " + path);
    struct stat st {};
    // The size is only a first guess: 0 when fstat fails or reports none, and then all the content
    // comes through the `more` buffer.
    std::vector<std::uint8_t> out(::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t have = 0;
    std::uint8_t more[65536];
    for (;;) {
        // Past the size fstat gave (a file still growing, or one of /proc),
        // the rest comes in pieces.
        const bool full = have == out.size();
        // Once `out` is full, a read of zero bytes would return 0 and look like the end of the
        // file. Reading into `more` tells the two apart: a 10-byte file takes one read of 10 into
        // `out`, then one into `more` that returns 0.
        const ssize_t n = full ? ::read(fd, more, sizeof more) : ::read(fd, out.data() + have, out.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            throw std::runtime_error("cannot read " + path);
        }
        if (n == 0) break;
        if (full) out.insert(out.end(), more, more + n);
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the unused tail if the file shrank after fstat.
    out.resize(have);
    return out;
}

std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    // The standard fixes the output sequence of mt19937 but not that of its distributions, so
    // taking the raw output keeps the content the same with every library.
    for (auto& b : v) b = static_cast<std::uint8_t>(gen());
    return v;
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

void PokeBytes(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    // Without O_CREAT and O_TRUNC the image must exist already, and the bytes around the written
    // range stay as they are.
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    ::close(fd);
    if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write to " + path);
}

void PokeZeros(const std::string& path, std::uint64_t offset, std::uint64_t count) {
    PokeBytes(path, offset, std::vector<std::uint8_t>(count, 0));
}

std::vector<std::uint8_t> PeekBytes(const std::string& path, std::uint64_t offset, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    ssize_t n = ::pread(fd, out.data(), count, static_cast<off_t>(offset));
    ::close(fd);
    // A range that runs past the end of the file gives a shorter vector, and a failed read an
    // empty one.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

void CopyInto(const std::string& image, std::uint64_t offset, const std::string& from) {
    // seek_bytes lets the offset be any byte, not a multiple of the 1 MiB block, and notrunc keeps
    // what follows the copy. Because sparse skips blocks of zeros instead of writing them, the
    // target range must already read as zeros for the copy to be exact.
    MustRun("dd if=" + ShellQuote(from) + " of=" + ShellQuote(image) + " bs=1M conv=notrunc,sparse status=none" +
            " oflag=seek_bytes seek=" + std::to_string(offset));
}

void WriteMbr(const std::string& image, const std::vector<MbrPartition>& partitions) {
    std::vector<std::uint8_t> sector(512, 0);
    auto put32 = [&](std::size_t off, std::uint32_t v) {
        // Little-endian, as the partition table requires: 2048 is stored as 00 08 00 00.
        for (int i = 0; i < 4; ++i) sector[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    for (std::size_t i = 0; i < partitions.size() && i < 4; ++i) {
        // The table starts at byte 446 with 16 bytes an entry, so the second entry is at 462. The
        // bytes not set below, the boot flag and the CHS addresses, stay zero.
        std::size_t e = 446 + 16 * i;
        sector[e + 4] = partitions[i].type;
        put32(e + 8, partitions[i].start);
        put32(e + 12, partitions[i].sectors);
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    // This replaces the whole of sector 0, including any boot code there.
    PokeBytes(image, 0, sector);
}

void MakeFat(const std::string& image, std::uint32_t startSector, std::uint32_t sectors, int fatBits,
             const std::string& extraArgs) {
    // mkfs.fat counts its block argument in KiB.
    MustRun("mkfs.fat -F " + std::to_string(fatBits) + " --offset " + std::to_string(startSector) + " " + extraArgs +
            " " + ShellQuote(image) + " " + std::to_string(sectors / 2) + " >/dev/null");
}

void MakeMbrFatDisk(const std::string& image, std::uint32_t startSector, std::uint32_t sectors, int fatBits,
                    const std::string& extraArgs, std::uint64_t tailBytes) {
    CreateSparseFile(image, std::uint64_t(startSector + sectors) * 512 + tailBytes);
    // The usual MBR types: 0x0C for FAT32 with LBA, 0x06 for FAT16 and 0x01 for FAT12.
    const std::uint8_t type = fatBits == 32 ? 0x0C : fatBits == 16 ? 0x06 : 0x01;
    WriteMbr(image, {{type, startSector, sectors}});
    MakeFat(image, startSector, sectors, fatBits, extraArgs);
}

void MakeNtfs(const std::string& image, std::uint32_t startSector, std::uint32_t sectors,
              const std::string& extraArgs) {
    // mkntfs formats a whole file and uses -p only to record the partition's start in the boot
    // sector, so the volume is made in a file of its own and then copied into place.
    std::string vol = image + ".ntfs-part";
    CreateSparseFile(vol, std::uint64_t(sectors) * 512);
    MustRun("mkntfs -q -F -p " + std::to_string(startSector) + " -H 255 -S 63 " + extraArgs + " " +
            ShellQuote(vol) + " >/dev/null");
    CopyInto(image, std::uint64_t(startSector) * 512, vol);
    std::filesystem::remove(vol);
}

std::string MtoolsTarget(const std::string& image, std::uint32_t startSector) {
    // Widened before the multiplication, since from sector 8388608 (4 GiB) the byte offset no
    // longer fits 32 bits. Sector 2048 gives "@@1048576".
    return image + "@@" + std::to_string(std::uint64_t(startSector) * 512);
}

// Holds a plain reference to its provider, which must therefore outlive each source it opened.
class FaultySource : public BlockSource {
public:
    FaultySource(std::shared_ptr<BlockSource> inner, FaultySourceProvider& owner) : inner_(std::move(inner)), owner_(owner) {}
    ssize_t ReadAt(std::uint64_t offset, void* buffer, std::size_t len) override {
        std::uint64_t first = offset / 512;
        // One past the last sector touched, rounded up: 100 bytes at offset 1000 give first 1 and
        // last 3, that is sectors 1 and 2.
        std::uint64_t last = (offset + len + 511) / 512;
        ++owner_.reads_;
        if (owner_.microsPerRead_) std::this_thread::sleep_for(std::chrono::microseconds(owner_.microsPerRead_));
        // The set is ordered, so the first bad sector at or after `first` settles it: if that one
        // is not below `last`, no other is.
        auto it = owner_.bad_.lower_bound(first);
        if (it != owner_.bad_.end() && *it < last) {
            ++owner_.failed_;
            {
                // The lock ends before the sleep below, so failing reads on several threads do not
                // wait for each other's delay.
                std::lock_guard<std::mutex> lock(owner_.mutex_);
                owner_.failedBytes_.push_back(len);
            }
            if (owner_.microsPerFailure_)
                std::this_thread::sleep_for(std::chrono::microseconds(owner_.microsPerFailure_));
            // A failing medium may deliver garbage before giving up.
            std::memset(buffer, 0xEE, len);
            // One bad sector fails the whole request; the good sectors around it can only be had
            // by smaller reads.
            return -1;
        }
        return inner_->ReadAt(offset, buffer, len);
    }
    std::uint64_t Size() const override { return inner_->Size(); }

private:
    std::shared_ptr<BlockSource> inner_;
    FaultySourceProvider& owner_;
};

int FaultySourceProvider::failedLongerThan(std::uint32_t sectors) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    // Compared in bytes: with `sectors` 1, a failed request of 512 bytes is not counted and one of
    // 513 is.
    for (std::size_t b : failedBytes_)
        if (b > std::size_t(sectors) * 512) ++n;
    return n;
}

std::shared_ptr<BlockSource> FaultySourceProvider::Open(const std::string& path) {
    auto inner = files_.Open(path);
    if (!inner) return nullptr;
    // Sources opened from one provider share its bad sectors and add to the same counts.
    return std::make_shared<FaultySource>(inner, *this);
}

TestSession::TestSession(const std::string& image, int disk) {
    // With no image the session stays without a disk until the test calls Attach.
    if (!image.empty()) Attach(image, disk);
}

// The mapping, the current disk and the label must carry the same number: disk 1 is labelled
// "Disk1".
void TestSession::Attach(const std::string& image, int disk) {
    session.disk.AccessMethod = 'N';
    session.disk.MapDisk(disk, image);
    session.state.CurrentDisk = static_cast<std::uint16_t>(disk);
    session.state.SelectedDiskLabel = "Disk" + std::to_string(disk);
}

}  // namespace salvora::testing
