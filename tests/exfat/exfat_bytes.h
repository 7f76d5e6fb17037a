#pragma once
// Hand-built exFAT structures for the decoder tests: boot sectors and
// regions, entry sets, and a small in-memory disk.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "exfat/sector_reader.h"

namespace salvora::testing {

using Bytes = std::vector<std::uint8_t>;

inline void PutLe(Bytes& b, std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// A boot sector of a small, sound volume of 512-byte sectors and 4 KiB clusters.
struct BootSpec {
    std::uint8_t sectorShift = 9, clusterShift = 3, fats = 1;
    std::uint64_t volumeLength = 65536;
    std::uint32_t fatOffset = 128, fatLength = 64, heapOffset = 256, clusterCount = 8000, root = 4;
    std::uint16_t revision = 0x0100, flags = 0;
};
inline Bytes BootSector(const BootSpec& s) {
    Bytes b(std::max<std::size_t>(512, std::size_t(1) << s.sectorShift), 0);
    b[0] = 0xEB, b[1] = 0x76, b[2] = 0x90;
    std::memcpy(&b[3], "EXFAT   ", 8);
    PutLe(b, 72, s.volumeLength, 8);
    PutLe(b, 80, s.fatOffset, 4);
    PutLe(b, 84, s.fatLength, 4);
    PutLe(b, 88, s.heapOffset, 4);
    PutLe(b, 92, s.clusterCount, 4);
    PutLe(b, 96, s.root, 4);
    PutLe(b, 100, 0x12345678, 4);
    PutLe(b, 104, s.revision, 2);
    PutLe(b, 106, s.flags, 2);
    b[108] = s.sectorShift, b[109] = s.clusterShift, b[110] = s.fats, b[111] = 0x80;
    b[510] = 0x55, b[511] = 0xAA;
    return b;
}

// A whole boot region: the boot sector, eight extended boot sectors with
// their signature, two empty sectors and the checksum sector (computed here
// apart from the engine).
inline Bytes BootRegion(const Bytes& bootSector) {
    const std::size_t bps = bootSector.size();
    Bytes r(12 * bps, 0);
    std::memcpy(r.data(), bootSector.data(), bps);
    for (int s = 1; s <= 8; ++s) PutLe(r, s * bps + bps - 4, 0xAA550000, 4);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 11 * bps; ++i) {
        if (i == 106 || i == 107 || i == 112) continue;
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + r[i];
    }
    for (std::size_t at = 11 * bps; at < 12 * bps; at += 4) PutLe(r, at, sum, 4);
    return r;
}

// An entry set; the checksum is computed here apart from the engine, over
// the set as it was while in use.
struct SetSpec {
    bool deleted = false;
    std::uint16_t attributes = 0x20;
    std::u16string name = u"hello.txt";
    int nameLength = -1;  // as stored; -1: the name's length
    std::uint8_t flags = 0x03;
    std::uint64_t validDataLength = 100, dataLength = 100;
    std::uint32_t firstCluster = 5;
    std::uint32_t created = 0, modified = 0, accessed = 0;
    std::uint8_t createdTenMs = 0, modifiedTenMs = 0, createdOffset = 0, modifiedOffset = 0, accessedOffset = 0;
    std::vector<Bytes> extra;  // more secondary entries after the names
    bool breakChecksum = false;
};
inline Bytes EntrySet(const SetSpec& s) {
    const std::size_t nameEntries = (s.name.size() + 14) / 15;
    Bytes set((2 + nameEntries + s.extra.size()) * 32, 0);
    set[0] = 0x85;
    set[1] = static_cast<std::uint8_t>(1 + nameEntries + s.extra.size());
    PutLe(set, 4, s.attributes, 2);
    PutLe(set, 8, s.created, 4);
    PutLe(set, 12, s.modified, 4);
    PutLe(set, 16, s.accessed, 4);
    set[20] = s.createdTenMs, set[21] = s.modifiedTenMs;
    set[22] = s.createdOffset, set[23] = s.modifiedOffset, set[24] = s.accessedOffset;
    set[32] = 0xC0;
    set[33] = s.flags;
    set[35] = static_cast<std::uint8_t>(s.nameLength >= 0 ? s.nameLength : int(s.name.size()));
    PutLe(set, 40, s.validDataLength, 8);
    PutLe(set, 52, s.firstCluster, 4);
    PutLe(set, 56, s.dataLength, 8);
    for (std::size_t i = 0; i < s.name.size(); ++i) {
        const std::size_t e = 64 + (i / 15) * 32;
        set[e] = 0xC1;
        PutLe(set, e + 2 + 2 * (i % 15), s.name[i], 2);
    }
    for (std::size_t k = 0; k < nameEntries; ++k) set[64 + k * 32] = 0xC1;
    for (std::size_t k = 0; k < s.extra.size(); ++k)
        std::memcpy(&set[(2 + nameEntries + k) * 32], s.extra[k].data(), 32);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (i == 2 || i == 3) continue;
        sum = std::uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i]);
    }
    PutLe(set, 2, s.breakChecksum ? sum ^ 0x1111 : sum, 2);
    if (s.deleted)
        for (std::size_t e = 0; e < set.size(); e += 32) set[e] &= 0x7F;
    return set;
}

inline Bytes Entry(std::uint8_t type) {
    Bytes e(32, 0);
    e[0] = type;
    return e;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An in-memory disk of 512-byte sectors; absent sectors read as zeros, and
// chosen ones fail.
struct MemoryDisk {
    std::map<std::uint64_t, Bytes> sectors;
    std::uint64_t size = 1 << 20;  // in sectors
    std::vector<std::uint64_t> bad;
    int reads = 0;

    void Put(std::uint64_t lba, const Bytes& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += 512) {
            Bytes s(512, 0);
            std::memcpy(s.data(), bytes.data() + at, std::min<std::size_t>(512, bytes.size() - at));
            sectors[lba + at / 512] = s;
        }
    }
    ExfatSectorReader Reader() {
        return [this](std::uint64_t lba, std::uint32_t count, std::uint8_t* out) {
            ++reads;
            if (lba >= size || size - lba < count) return false;
            for (std::uint32_t i = 0; i < count; ++i) {
                for (std::uint64_t b : bad)
                    if (b == lba + i) return false;
                auto it = sectors.find(lba + i);
                if (it == sectors.end()) std::memset(out + i * 512, 0, 512);
                else std::memcpy(out + i * 512, it->second.data(), 512);
            }
            return true;
        };
    }
};

}  // namespace salvora::testing
