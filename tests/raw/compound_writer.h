/*
 * Builds a whole compound document in memory from a list of named streams. Build first counts the
 * sectors each part needs, then hands out consecutive sector numbers through the FAT, and only
 * then writes header, FAT, stream contents, mini FAT and directory into the buffer. The counts and
 * the chains must agree, because the buffer is sized from the counts alone. Set order and streams
 * before calling Build, which changes neither.
 */
#pragma once
// A small writer of compound documents (version 3, 512-byte sectors) for the
// carving tests: streams of 4096 bytes or more get their own sector chains,
// smaller ones live in the mini stream; the directory is a sorted chain of
// right siblings under the root. The order of the regions can be chosen so a
// test knows in which sector each stream name or content lies.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace salvora::testing {

struct CompoundStream {
    std::string name;  // ASCII; stored as UTF-16LE
    std::vector<std::uint8_t> data;
};

// List each region exactly once in order: Build reserves room for each one once, and a region with
// contents that is left out has no start sector to be written to.
enum class CompoundRegion { Directory, MiniStream, BigStreams };

class CompoundWriter {
public:
    // kEnd closes a chain and also stands as the start of an empty stream. kFree marks unused
    // sectors and, in directory entries, a missing sibling or child.
    static constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD;

    // Regions after the FAT and mini FAT sectors, in this order.
    std::vector<CompoundRegion> order{CompoundRegion::Directory, CompoundRegion::BigStreams,
                                      CompoundRegion::MiniStream};
    // May be in any order, as Build sorts a copy. Names must have at most 31 characters to leave
    // room for the terminator in an entry.
    std::vector<CompoundStream> streams;

    std::vector<std::uint8_t> Build() const {
        // Sort like the format's directory comparison: length, then upper case.
        std::vector<CompoundStream> s = streams;
        // Readers search the siblings as a binary tree, so a chain of right links works only in
        // ascending order. Length decides first: "Z" comes before "AA".
        std::sort(s.begin(), s.end(), [](const CompoundStream& a, const CompoundStream& b) {
            if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
            for (std::size_t i = 0; i < a.name.size(); ++i) {
                char x = Upper(a.name[i]), y = Upper(b.name[i]);
                if (x != y) return x < y;
            }
            return false;
        });
        const std::uint32_t entries = 1 + static_cast<std::uint32_t>(s.size());
        // An entry is 128 bytes, four to a sector: six streams and the root make 7 entries, so (7
        // + 3) / 4 = 2 sectors.
        const std::uint32_t dirSectors = (entries + 3) / 4;
        std::uint32_t miniSectors = 0, bigSectors = 0;
        for (const auto& st : s) {
            if (st.data.size() >= 4096) bigSectors += Ceil(st.data.size(), 512);
            else miniSectors += Ceil(st.data.size(), 64);
        }
        const std::uint32_t miniStreamBytes = miniSectors * 64;
        const std::uint32_t miniStreamSectors = Ceil(miniStreamBytes, 512);
        const std::uint32_t miniFatSectors = Ceil(miniSectors * 4, 512);
        const std::uint32_t rest = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;
        // The FAT must also describe its own sectors, so its size is found by growing it. With
        // rest = 127 one sector is enough for 128 entries; with rest = 128 the total of 129 calls
        // for a second.
        std::uint32_t fatSectors = 1;
        while ((rest + fatSectors) > fatSectors * 128) ++fatSectors;
        const std::uint32_t total = fatSectors + rest;

        std::vector<std::uint32_t> fat(fatSectors * 128, kFree);
        for (std::uint32_t i = 0; i < fatSectors; ++i) fat[i] = kFatSect;
        std::uint32_t next = fatSectors;
        // Takes count consecutive sectors and links them. With next = 1 and count = 3, fat[1] = 2,
        // fat[2] = 3, fat[3] = kEnd; it returns 1 and leaves next at 4. A count of zero takes
        // nothing and returns kEnd.
        auto chain = [&](std::uint32_t count) {
            std::uint32_t first = count ? next : kEnd;
            for (std::uint32_t i = 0; i < count; ++i, ++next) fat[next] = (i + 1 < count) ? next + 1 : kEnd;
            return first;
        };
        const std::uint32_t miniFatStart = chain(miniFatSectors);
        std::uint32_t dirStart = kEnd, miniStart = kEnd;
        std::vector<std::uint32_t> bigStart(s.size(), kEnd);
        for (CompoundRegion r : order) {
            if (r == CompoundRegion::Directory) dirStart = chain(dirSectors);
            if (r == CompoundRegion::MiniStream) miniStart = chain(miniStreamSectors);
            if (r == CompoundRegion::BigStreams)
                for (std::size_t i = 0; i < s.size(); ++i)
                    if (s[i].data.size() >= 4096) bigStart[i] = chain(Ceil(s[i].data.size(), 512));
        }

        // The extra 512 bytes are the header, which has no sector number, so sector n begins at (n
        // + 1) * 512.
        std::vector<std::uint8_t> out(std::size_t(total + 1) * 512, 0);
        auto sector = [&](std::uint32_t n) { return out.data() + std::size_t(n + 1) * 512; };
        // Header.
        const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::copy(sig, sig + 8, out.begin());
        Put16(out.data() + 24, 0x003E);
        Put16(out.data() + 26, 0x0003);
        Put16(out.data() + 28, 0xFFFE);
        // Sizes are stored as powers of two: 2^9 = 512 for sectors and, in the next field, 2^6 =
        // 64 for mini sectors.
        Put16(out.data() + 30, 9);
        Put16(out.data() + 32, 6);
        Put32(out.data() + 44, fatSectors);
        Put32(out.data() + 48, dirStart);
        // The size from which a stream gets its own sectors; it must equal the 4096 tested
        // throughout Build, or readers would look in the wrong place.
        Put32(out.data() + 56, 4096);
        Put32(out.data() + 60, miniFatSectors ? miniFatStart : kEnd);
        Put32(out.data() + 64, miniFatSectors);
        Put32(out.data() + 68, kEnd);
        // The header lists at most 109 FAT sectors and no further list is written, so a document
        // can span 109 * 128 = 13952 sectors.
        for (std::uint32_t i = 0; i < 109; ++i) Put32(out.data() + 76 + 4 * i, i < fatSectors ? i : kFree);
        // FAT.
        for (std::size_t i = 0; i < fat.size(); ++i) Put32(sector(0) + 4 * i, fat[i]);
        // Streams and mini FAT.
        std::vector<std::uint32_t> miniFat(miniFatSectors * 128, kFree);
        std::vector<std::uint32_t> start(s.size());
        std::uint32_t miniNext = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto& d = s[i].data;
            if (d.size() >= 4096) {
                start[i] = bigStart[i];
                // One copy is enough because chain hands out consecutive sectors; the rest of the
                // last one stays zero.
                std::copy(d.begin(), d.end(), sector(bigStart[i]));
            } else {
                const std::uint32_t n = Ceil(d.size(), 64);
                start[i] = n ? miniNext : kEnd;
                // Links count mini sectors, not sectors: with miniNext = 2 and n = 3, entries 2
                // and 3 point to 3 and 4, and entry 4 is kEnd.
                for (std::uint32_t k = 0; k < n; ++k) miniFat[miniNext + k] = (k + 1 < n) ? miniNext + k + 1 : kEnd;
                std::copy(d.begin(), d.end(), sector(miniStart) + std::size_t(miniNext) * 64);
                miniNext += n;
            }
        }
        for (std::size_t i = 0; i < miniFat.size(); ++i) Put32(sector(miniFatStart) + 4 * i, miniFat[i]);
        // Directory: root, then the streams as a chain of right siblings.
        std::vector<std::uint8_t> dir(std::size_t(dirSectors) * 512, 0);
        // Fill-up entries need kFree in their links, since a zero would point to entry 0, the
        // root.
        for (std::uint32_t e = entries; e < dirSectors * 4; ++e) {
            Put32(dir.data() + e * 128 + 68, kFree);
            Put32(dir.data() + e * 128 + 72, kFree);
            Put32(dir.data() + e * 128 + 76, kFree);
        }
        // The root entry's start and size describe the mini stream, and its child is the first
        // sorted stream, entry 1.
        Entry(dir.data(), "Root Entry", 5, kFree, s.empty() ? kFree : 1, miniStreamBytes ? miniStart : kEnd,
              miniStreamBytes);
        for (std::size_t i = 0; i < s.size(); ++i)
            Entry(dir.data() + (i + 1) * 128, s[i].name, 2, i + 1 < s.size() ? std::uint32_t(i + 2) : kFree, kFree,
                  start[i], static_cast<std::uint32_t>(s[i].data.size()));
        std::copy(dir.begin(), dir.end(), sector(dirStart));
        return out;
    }

private:
    static char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
    // Units needed for v, rounded up: 65 bytes in units of 64 give 2, and 0 gives 0.
    static std::uint32_t Ceil(std::size_t v, std::uint32_t unit) { return static_cast<std::uint32_t>((v + unit - 1) / unit); }
    static void Put16(std::uint8_t* p, std::uint16_t v) {
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(v >> 8);
    }
    static void Put32(std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
    }
    // Expects a zeroed 128-byte slot: the high bytes of the UTF-16 name and its terminator are not
    // written.
    static void Entry(std::uint8_t* e, const std::string& name, std::uint8_t type, std::uint32_t right,
                      std::uint32_t child, std::uint32_t start, std::uint32_t size) {
        for (std::size_t i = 0; i < name.size() && i < 31; ++i) e[2 * i] = static_cast<std::uint8_t>(name[i]);
        // The length is in bytes and includes the terminator: "Root Entry" gives 2 * 11 = 22.
        Put16(e + 64, static_cast<std::uint16_t>(2 * (name.size() + 1)));
        e[66] = type;
        e[67] = 1;  // black
        Put32(e + 68, kFree);
        Put32(e + 72, right);
        Put32(e + 76, child);
        Put32(e + 116, start);
        Put32(e + 120, size);
    }
};

}  // namespace salvora::testing
