#pragma once
// Disk images built from valid-looking headers in every sector, the layouts
// that once made raw recovery take time in the square of their size, and a
// plain image of noise to compare them with. Shared by the tests, the
// benchmark and (in Python, scripts/make-fuzz-seeds.py) the fuzz seeds.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace salvora::testing {

enum class CraftedLayout { Plain, ZipDescriptors, Compound, Deflate };

inline const char* CraftedName(CraftedLayout l) {
    switch (l) {
        case CraftedLayout::Plain: return "plain";
        case CraftedLayout::ZipDescriptors: return "zip-descriptors";
        case CraftedLayout::Compound: return "compound";
        case CraftedLayout::Deflate: return "deflate";
    }
    return "";
}

inline std::vector<std::uint8_t> MakeCraftedLayout(CraftedLayout layout, std::size_t sectors) {
    std::vector<std::uint8_t> img(sectors * 512, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        img[at] = std::uint8_t(v);
        img[at + 1] = std::uint8_t(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) img[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    // A local header: version 1.0, flag 8 (sizes in a descriptor), sizes 0.
    auto local = [&](std::size_t at, std::uint16_t method) {
        put32(at, 0x04034B50);
        put16(at + 4, 10);
        put16(at + 6, 8);
        put16(at + 8, method);
    };
    switch (layout) {
        case CraftedLayout::Plain: {
            std::mt19937 rng(5);
            for (auto& b : img) b = static_cast<std::uint8_t>(rng());
            break;
        }
        case CraftedLayout::ZipDescriptors:
            // Stored members whose descriptor is nowhere; the last sector of
            // every 800-sector window holds an end-of-central-directory mark.
            for (std::size_t s = 0; s < sectors; ++s) {
                if (s % 800 == 799) put32(s * 512, 0x06054B50);
                else local(s * 512, 0);
            }
            break;
        case CraftedLayout::Compound: {
            // The first half: a compound header in every sector whose FAT of
            // n/2 - 2 sectors and DIFAT all point into the second half, which
            // repeats one sector number so every pointer resolves. The last
            // sector of every window holds a Word end marker.
            const std::uint32_t half = static_cast<std::uint32_t>(sectors / 2);
            const std::uint32_t target = half - 1;  // header h + 1 + target lands in the second half
            static const std::uint8_t kSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
            for (std::size_t s = 0; s < half; ++s) {
                const std::size_t at = s * 512;
                std::copy(kSig, kSig + 8, img.begin() + static_cast<std::ptrdiff_t>(at));
                put16(at + 24, 0x3E);
                put16(at + 26, 3);
                put16(at + 28, 0xFFFE);
                put16(at + 30, 9);
                put16(at + 32, 6);
                put32(at + 44, half - 2);
                put32(at + 48, target);
                put32(at + 56, 4096);
                put32(at + 60, 0xFFFFFFFE);
                put32(at + 68, target);
                put32(at + 72, half);
                for (int i = 0; i < 109; ++i) put32(at + 76 + 4 * std::size_t(i), target);
            }
            for (std::size_t at = std::size_t(half) * 512; at + 4 <= img.size(); at += 4) put32(at, target);
            for (std::size_t s = 799; s < half; s += 800) {
                const std::string marker = "Word.Document";
                std::copy(marker.begin(), marker.end(), img.begin() + static_cast<std::ptrdiff_t>(s * 512 + 400));
            }
            break;
        }
        case CraftedLayout::Deflate:
            // A deflated member in every sector whose stored block of 507
            // bytes ends exactly where the next sector's block begins: every
            // stream runs on to the end of the image.
            for (std::size_t s = 0; s < sectors; ++s) {
                const std::size_t at = s * 512;
                local(at, 8);
                img[at + 30] = 0x00;  // not final, stored
                put16(at + 31, 507);
                put16(at + 33, static_cast<std::uint16_t>(~507));
            }
            break;
    }
    return img;
}

}  // namespace salvora::testing
