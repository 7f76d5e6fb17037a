// Pictures, video, audio and documents made by ImageMagick, ffmpeg and
// Python, each placed at a sector start among noise: whole, cut short, and
// split by another file's sectors. A whole file comes back byte for byte
// under its type's name; a broken one is kept as NAME-damaged.EXT where its
// structure shows the break, and never takes the file after it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "raw/carve_types.h"
#include "raw/media_extent.h"
#include "raw/raw_scan.h"
#include "tests/support/image_tools.h"
#include "tests/support/test_images.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The files of tests/raw/make-media.sh, made once per ctest run (or once per
// test program started by hand).
std::string Media() {
    static TempDir scratch;
    static const std::string folder = ImageSet("media", scratch);
    return folder;
}

struct MediaCase {
    const char* file;
    int type;
    const char* stem;
    bool cutSeen;    // a file cut short among noise shows it
    bool splitSeen;  // a file split by another one shows it
};

const MediaCase kCases[] = {
    {"a.jpg", kRawJpeg, "JPG", true, true},
    {"a.png", kRawPng, "PNG", true, true},
    {"a.gif", kRawGif, "GIF", true, true},
    {"a.bmp", kRawBmp, "BMP", false, false},
    {"a.webp", kRawWebp, "WEBP", false, false},
    {"a.tif", kRawTiff, "TIF", false, false},
    {"a.heic", kRawHeic, "HEIC", false, false},
    {"a.avif", kRawHeic, "AVIF", false, false},
    {"a.mp4", kRawMp4, "MP4", true, true},
    {"a.mov", kRawMp4, "MOV", true, true},
    {"a.3gp", kRawMp4, "3GP", true, true},
    {"a.mkv", kRawMkv, "MKV", false, false},
    {"a.webm", kRawMkv, "WEBM", false, false},
    {"a.avi", kRawAvi, "AVI", false, false},
    {"a.mpg", kRawMpeg, "MPG", false, true},
    {"a.ts", kRawMpeg, "TS", false, true},
    {"a.wav", kRawWav, "WAV", false, false},
    {"a.mp3", kRawMp3, "MP3", false, true},
    {"a.ogg", kRawOgg, "OGG", true, true},
    {"a.flac", kRawFlac, "FLAC", true, true},
    {"a.m4a", kRawM4a, "M4A", true, true},
    {"a.pdf", kRawPdf, "PDF", true, true},
    {"a.rtf", kRawRtf, "RTF", true, true},
};

class MediaCarve : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaCarve, WholeCutAndSplit) {
    const MediaCase& c = GetParam();
    const Bytes file = ReadFileBytes(Media() + "/" + c.file);
    // The other file of the split case: a GIF, or a PNG for the GIF case.
    const Bytes other = ReadFileBytes(Media() + (c.type == kRawGif ? "/a.png" : "/a.gif"));
    const int otherType = c.type == kRawGif ? kRawPng : kRawGif;
    ASSERT_GT(file.size(), 2048u);

    Bytes img;
    std::uint32_t seed = 1;
    auto noise = [&](std::size_t sectors) {
        const Bytes n = RandomBytes(sectors * 512, seed++);
        img.insert(img.end(), n.begin(), n.end());
    };
    auto put = [&](const Bytes& b, std::size_t from, std::size_t to) {
        const std::uint64_t at = img.size() / 512;
        img.insert(img.end(), b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
        const Bytes pad = RandomBytes((512 - img.size() % 512) % 512, seed++);
        img.insert(img.end(), pad.begin(), pad.end());
        return at;
    };
    noise(16);
    const std::uint64_t whole = put(file, 0, file.size());
    noise(16);
    const std::uint64_t cut = put(file, 0, file.size() * 11 / 20);
    noise(64);
    // Split at a sector boundary near the middle; the other file in between.
    const std::size_t half = file.size() / 2 / 512 * 512;
    const std::uint64_t split = put(file, 0, half);
    const std::uint64_t inner = put(other, 0, other.size());
    put(file, half, file.size());
    noise(16);
    const std::uint64_t again = put(file, 0, file.size());
    noise(64);
    TempDir dir;
    WriteFileBytes(dir / "disk.img", img);

    TestSession t(dir / "disk.img");
    TempDir out;
    t.session.raw.Request = RawRequest{};
    t.session.raw.Request.types[static_cast<std::size_t>(c.type)] = true;
    t.session.raw.Request.types[static_cast<std::size_t>(otherType)] = true;
    t.session.save.SaveDestination = out.path();
    RawScan(t.session);

    const std::vector<CarvedFile> files = t.session.raw.Carved();
    auto at = [&](std::uint64_t sector) -> const CarvedFile* {
        for (const CarvedFile& f : files)
            if (f.startSector == sector) return &f;
        return nullptr;
    };
    for (std::uint64_t sector : {whole, again}) {
        const CarvedFile* f = at(sector);
        ASSERT_TRUE(f) << "whole file at " << sector;
        EXPECT_EQ(f->check, CarveCheck::Whole) << f->name;
        EXPECT_EQ(f->name.substr(0, std::strlen(c.stem)), c.stem) << f->name;
        EXPECT_TRUE(ReadFileBytes(out / f->name) == file) << f->name;
    }
    // Cut short: never longer than what follows it up to the next file, and
    // damaged where the structure shows the cut.
    const CarvedFile* f = at(cut);
    ASSERT_TRUE(f);
    EXPECT_LE(f->length, (split - cut) * 512) << f->name;
    if (c.cutSeen) {
        EXPECT_EQ(f->check, CarveCheck::Damaged) << f->name;
        EXPECT_NE(f->name.find("-damaged."), std::string::npos) << f->name;
    }
    // Split: the first part is kept, and where the break shows, the other
    // file is found whole.
    f = at(split);
    ASSERT_TRUE(f);
    EXPECT_LE(f->length, (inner - split) * 512) << f->name;
    if (c.splitSeen) {
        EXPECT_EQ(f->check, CarveCheck::Damaged) << f->name;
    }
    const CarvedFile* o = at(inner);
    ASSERT_TRUE(o) << "the file inside the split one";
    EXPECT_EQ(o->check, CarveCheck::Whole);
    EXPECT_TRUE(ReadFileBytes(out / o->name) == other) << o->name;
    // The split file's second half starts no file of its own, except that a
    // stream's next pack on a sector start begins a stream of its own.
    EXPECT_EQ(files.size(), c.type == kRawMpeg ? 6u : 5u) << "no stray files";
}

INSTANTIATE_TEST_SUITE_P(Types, MediaCarve, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file + 2;
    return name + "_" + std::to_string(info.index);
});

}  // namespace
}  // namespace salvora::testing
