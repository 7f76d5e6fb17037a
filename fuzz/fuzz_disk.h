#pragma once
// What the fuzz targets share: a reader of the fuzzer's bytes from the front,
// a sparse in-memory disk behind the block-source seam, and a session that
// reads it as its current disk through an in-memory window.
//
// A sparse disk is given as
//   u32 disk size in sectors (taken modulo the target's maximum, at least 1)
//   then records of a u32 sector number (modulo the disk size) and 512 bytes
//   (a short last record is padded with zeros);
// every sector no record names reads as zeros. scripts/make-fuzz-seeds.py
// writes the seeds in this form.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "base/block_source.h"
#include "session/session.h"
#include "window/memory_window.h"

namespace salvora::fuzz {

class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
    explicit InputReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Little-endian fields; the bytes past the end read as zeros.
    std::uint8_t U8() { return static_cast<std::uint8_t>(Number(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Number(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Number(4)); }
    std::uint64_t U64() { return Number(8); }
    // Up to n bytes.
    std::span<const std::uint8_t> Take(std::size_t n);
    std::span<const std::uint8_t> Rest() { return Take(Left()); }
    std::size_t Left() const { return bytes_.size() - used_; }

private:
    std::uint64_t Number(std::size_t width);
    std::span<const std::uint8_t> bytes_;
    std::size_t used_ = 0;
};

class SparseDisk : public BlockSource {
public:
    using Sector = std::array<std::uint8_t, 512>;
    explicit SparseDisk(std::uint64_t sectors) : sectors_(sectors ? sectors : 1) {}

    ssize_t ReadAt(std::uint64_t offset, void* buffer, std::size_t len) override;
    std::uint64_t Size() const override { return sectors_ * 512; }

    std::uint64_t Sectors() const { return sectors_; }
    // The sector's bytes, made (zeros) when absent; nullptr beyond the disk.
    Sector* Mutable(std::uint64_t lba);
    const Sector* Find(std::uint64_t lba) const;

private:
    std::uint64_t sectors_;
    std::map<std::uint64_t, Sector> data_;
};

// Decodes a sparse disk of at most maxSectors sectors from the reader.
std::shared_ptr<SparseDisk> ReadSparseDisk(InputReader& in, std::uint64_t maxSectors);

// Gives the same source for every path.
class OneSourceProvider : public BlockSourceProvider {
public:
    explicit OneSourceProvider(std::shared_ptr<BlockSource> source) : source_(std::move(source)) {}
    std::shared_ptr<BlockSource> Open(const std::string&) override { return source_; }

private:
    std::shared_ptr<BlockSource> source_;
};

// The in-memory window with every prompt answered at once: message boxes
// with OK or No, the bad-sector prompt with Skip All, the others with Cancel
// or Skip.
class FuzzWindow : public MemoryWindow {
public:
    int MessageBox(const std::string&, const std::string&, unsigned flags) override {
        return (flags & kMbYesNo) ? kIdNo : kIdOk;
    }
    void ShowWaitDialog() override {}
    void CloseWaitDialog() override {}
    BadSectorAnswer AskBadSector() override { return BadSectorAnswer::SkipAll; }
};

// A session whose current disk (disk 1) is the source.
struct FuzzSession {
    explicit FuzzSession(std::shared_ptr<BlockSource> disk);
    FuzzWindow window;
    Session session{window};
};

}  // namespace salvora::fuzz
