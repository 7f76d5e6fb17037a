// Raw carving speed: makes (or reuses) a disk image of random data holding
// hundreds of Word, Excel, PowerPoint and ZIP files at sector starts, carves
// it with the raw scan, and prints MB/s. Run on demand:
//   raw_carve_bench IMAGE OUTDIR [GiB] [--any-zip]
// scripts/bench-carve.sh compares the command line with photorec, foremost
// and cat on documents saved by LibreOffice.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "raw/raw_scan.h"
#include "raw/signatures.h"
#include "tests/raw/compound_writer.h"
#include "tests/support/image_tools.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using salvora::testing::CompoundRegion;
using salvora::testing::CompoundWriter;

// A xorshift generator. The state must not start at zero, since shifts and XORs of zero stay zero
// for good.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Takes eight bytes from each draw, then one draw per leftover byte: 13 bytes use one draw and
    // five more. memcpy lets p have any alignment.
    void fill(std::uint8_t* p, std::size_t n) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t v = next();
            std::memcpy(p + i, &v, 8);
        }
        for (; i < n; ++i) p[i] = static_cast<std::uint8_t>(next());
    }
};

Bytes RandomBytes(Rng& rng, std::size_t n) {
    Bytes b(n);
    rng.fill(b.data(), n);
    return b;
}

// The CRC-32 that ZIP uses: the table is built on the first call, and the register is inverted at
// the start and the end. Empty input gives 0.
std::uint32_t Crc32(const Bytes& b) {
    static std::uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t x : b) c = table[(c ^ x) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// Lowest byte first, as ZIP wants its numbers: 0x04034B50 comes out as 50 4B 03 04, the letters PK
// and then 3, 4.
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// One stored member, as "zip -0" writes it (version needed 1.0).
Bytes StoredZip(const Bytes& data, const std::string& name) {
    const std::uint32_t crc = Crc32(data);
    Bytes z;
    Put32(z, 0x04034B50);
    Put16(z, 10);
    // Flags of zero say that the CRC and sizes stand in this header, not in a descriptor after the
    // data; the next zero is the method, stored.
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, 0);
    // A DOS date, with day 1 in the low five bits and month 1 above them: 1 January 1980.
    Put16(z, 0x21);
    Put32(z, crc);
    Put32(z, std::uint32_t(data.size()));
    Put32(z, std::uint32_t(data.size()));
    Put16(z, std::uint16_t(name.size()));
    Put16(z, 0);
    z.insert(z.end(), name.begin(), name.end());
    z.insert(z.end(), data.begin(), data.end());
    // The end record needs this offset: 30 header bytes, the name and the data, so 20040 for a
    // 10-letter name and 20000 bytes.
    const std::uint32_t cdStart = std::uint32_t(z.size());
    Put32(z, 0x02014B50);
    Put16(z, 0x031E);
    Put16(z, 10);
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, 0x21);
    Put32(z, crc);
    Put32(z, std::uint32_t(data.size()));
    Put32(z, std::uint32_t(data.size()));
    Put16(z, std::uint16_t(name.size()));
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, 0);
    // The upper half is a Unix mode, octal 100644: a regular file.
    Put32(z, 0x81A40000);
    Put32(z, 0);
    z.insert(z.end(), name.begin(), name.end());
    // Taken before the end record is appended, which must not count: 46 bytes and the name.
    const std::uint32_t cdSize = std::uint32_t(z.size()) - cdStart;
    Put32(z, 0x06054B50);
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, 1);
    Put16(z, 1);
    Put32(z, cdSize);
    Put32(z, cdStart);
    Put16(z, 0);
    return z;
}

Bytes Compound(Rng& rng, int kind, std::size_t body) {
    CompoundWriter w;
    if (kind == 0) {
        // The explicit length 8 keeps the zero bytes; without it the string would stop at the
        // first one.
        std::string obj = std::string("\x01\x00\xFE\xFF\x03\x0A\x00\x00", 8) + "Microsoft Word 97-2003 Document" +
                          std::string(1, '\0') + "MSWordDoc" + std::string(1, '\0') + "Word.Document.8" +
                          std::string(1, '\0');
        // The \x01 literal stands apart from CompObj because C is a hex digit and would be drawn
        // into the escape.
        w.streams = {{"WordDocument", RandomBytes(rng, body)},
                     {"1Table", RandomBytes(rng, 6000)},
                     {"\x01" "CompObj", Bytes(obj.begin(), obj.end())}};
    } else {
        w.order = {CompoundRegion::BigStreams, CompoundRegion::MiniStream, CompoundRegion::Directory};
        w.streams = {{kind == 1 ? "Workbook" : "PowerPoint Document", RandomBytes(rng, body)},
                     {"\x05" "SummaryInformation", RandomBytes(rng, 300)}};
    }
    return w.Build();
}

// Random data with a file every few MiB, each at a sector start.
int MakeImage(const std::string& path, std::uint64_t bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return 0;
    // The fixed seed makes the same image for the same size. An added or moved draw changes all
    // that follows it.
    Rng rng{0x9E3779B97F4A7C15ull};
    const std::size_t block = 4 << 20;  // one file per 4 MiB block
    Bytes buf(block);
    int files[4] = {};
    for (std::uint64_t done = 0; done < bytes; done += block) {
        rng.fill(buf.data(), block);
        const int kind = static_cast<int>(rng.next() % 4);
        const std::size_t body = 20000 + rng.next() % 600000;
        Bytes doc = kind == 3 ? StoredZip(RandomBytes(rng, body), "member.bin") : Compound(rng, kind, body);
        // Picks a sector start that keeps the file inside the block: 20118 bytes leave 8152 whole
        // sectors, so the start is at most sector 8150. The file must leave at least 1024 bytes
        // free, or the modulus would be zero or wrap.
        const std::size_t at = (rng.next() % ((block - doc.size()) / 512 - 1)) * 512;
        std::memcpy(buf.data() + at, doc.data(), doc.size());
        ++files[kind];
        f.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(std::min<std::uint64_t>(block, bytes - done)));
    }
    std::printf("image %s: %llu MiB, %d Word, %d Excel, %d PowerPoint, %d ZIP files\n", path.c_str(),
                static_cast<unsigned long long>(bytes >> 20), files[0], files[1], files[2], files[3]);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IMAGE OUTDIR [GiB]\n", argv[0]);
        return 2;
    }
    const std::string image = argv[1], outDir = argv[2];
    const std::uint64_t gib = argc > 3 ? std::stoull(argv[3]) : 2;
    const bool anyZip = argc > 4 && std::string(argv[4]) == "--any-zip";
    // An image that is already there is used as it is, and the GiB argument has no effect on it.
    if (!std::filesystem::exists(image) && !MakeImage(image, gib << 30)) return 1;
    std::filesystem::create_directories(outDir);

    salvora::testing::TestSession t(image);
    salvora::FillFileTypeChecklist(t.session);
    for (int i = 0; i < 4; ++i) t.session.tables.FileTypeChecklist.SetRowChecked(i, true);
    t.session.raw.Request.types = salvora::CheckedRawTypes(t.session);
    t.session.save.SaveDestination = outDir;
    t.session.raw.AnyZip = anyZip;

    const auto begin = std::chrono::steady_clock::now();
    salvora::RawScan(t.session);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double mb = double(std::filesystem::file_size(image)) / 1e6;
    // Counts the regular files directly in OUTDIR, those of earlier runs too, so start from an
    // empty folder for a count of this scan alone.
    std::size_t carved = 0;
    for (auto& e : std::filesystem::directory_iterator(outDir)) carved += e.is_regular_file();
    std::printf("raw scan: %.0f MB in %.2f s = %.0f MB/s, %zu files carved\n", mb, secs, mb / secs, carved);
    return 0;
}
