#pragma once
// Helpers for tests that build disk images with the real formatting tools.
// A missing tool makes the command fail, and with it the test: never a skip.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/block_source.h"
#include "session/session.h"
#include "tests/support/recording_window.h"

namespace salvora::testing {

// A fresh folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and error together
};
CommandResult RunCommand(const std::string& command);
// Runs a shell command; throws std::runtime_error with its output unless it
// exits 0 (GoogleTest reports the throw as a failure of the test).
std::string MustRun(const std::string& command);
// Quotes a string for the shell.
std::string ShellQuote(const std::string& s);

// File helpers.
void CreateSparseFile(const std::string& path, std::uint64_t bytes);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void PokeBytes(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
void PokeZeros(const std::string& path, std::uint64_t offset, std::uint64_t count);
std::vector<std::uint8_t> PeekBytes(const std::string& path, std::uint64_t offset, std::size_t count);
// n bytes of known random content, the same for the same seed (the low byte
// of each output of std::mt19937 seeded with it).
std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed);
// Copies the whole of `from` into `image` at a byte offset.
void CopyInto(const std::string& image, std::uint64_t offset, const std::string& from);

// A partition of an MBR written by WriteMbr.
struct MbrPartition {
    std::uint8_t type = 0;
    std::uint32_t start = 0;    // first sector
    std::uint32_t sectors = 0;  // size in sectors
};
// Writes a master boot record with up to four primary entries into sector 0.
void WriteMbr(const std::string& image, const std::vector<MbrPartition>& partitions);

// Formats the byte range [startSector, startSector+sectors) of an image.
// fatBits is 12, 16 or 32; extraArgs go to mkfs.fat as they stand.
void MakeFat(const std::string& image, std::uint32_t startSector, std::uint32_t sectors, int fatBits,
             const std::string& extraArgs = "");
void MakeNtfs(const std::string& image, std::uint32_t startSector, std::uint32_t sectors,
              const std::string& extraArgs = "");
// A disk of one MBR partition at startSector holding a fresh FAT volume
// (partition type by fatBits), with tailBytes of empty disk after it.
void MakeMbrFatDisk(const std::string& image, std::uint32_t startSector, std::uint32_t sectors, int fatBits,
                    const std::string& extraArgs = "", std::uint64_t tailBytes = 0);
// The mtools image specifier of a FAT volume at a sector offset ("img@@off").
std::string MtoolsTarget(const std::string& image, std::uint32_t startSector);

// Byte source that fails reads touching chosen sectors, counting the
// requests; each request may cost time, as a disk's retries do.
class FaultySourceProvider : public BlockSourceProvider {
public:
    explicit FaultySourceProvider(std::set<std::uint64_t> badSectors, std::uint32_t microsPerRead = 0,
                                  std::uint32_t microsPerFailure = 0)
        : bad_(std::move(badSectors)), microsPerRead_(microsPerRead), microsPerFailure_(microsPerFailure) {}
    std::shared_ptr<BlockSource> Open(const std::string& path) override;
    int failedReads() const { return failed_; }
    int reads() const { return reads_; }
    // Failed requests of more than `sectors` sectors.
    int failedLongerThan(std::uint32_t sectors) const;

private:
    FileSourceProvider files_;
    std::set<std::uint64_t> bad_;
    std::uint32_t microsPerRead_, microsPerFailure_;
    std::atomic<int> failed_{0};
    std::atomic<int> reads_{0};
    mutable std::mutex mutex_;
    std::vector<std::size_t> failedBytes_;
    friend class FaultySource;
};

// A session with a recording window, reading a disk image as disk `disk`.
struct TestSession {
    explicit TestSession(const std::string& image = "", int disk = 1);
    void Attach(const std::string& image, int disk = 1);
    RecordingWindow window;
    Session session{window};
};

}  // namespace salvora::testing
