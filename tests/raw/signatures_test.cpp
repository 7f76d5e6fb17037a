/*
 * These tests check how file starts and ends are found in a window of disk sectors, and how a
 * carved compound file gets its final type. FindHeaders turns a window into a sorted list of
 * absolute sector numbers, FindMarkers collects the end markers, and FindFileEnd combines both to
 * choose the end of one file. FindFileEnd also updates the caller's start and previous end, so the
 * calls for one window have to go in header order. ReferenceEnd is a slow model of the same rules,
 * against which random windows are compared. The windows are built in memory, while the type check
 * reads a sparse image on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "raw/signatures.h"
#include "tests/support/image_tools.h"

namespace salvora::testing {
namespace {

using Window = std::vector<std::uint8_t>;

// Nothing checks the range here: the caller must keep at plus the number of bytes within the
// window, or the copy writes past its end.
void Put(Window& w, std::size_t at, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), w.begin() + static_cast<std::ptrdiff_t>(at));
}
// Takes a sector number, whereas PutMarker takes a byte offset, because starts count only at
// sector boundaries and end markers may lie anywhere.
void PutStart(Window& w, std::uint32_t sector, int pair) { Put(w, sector * 512, SignatureTable()[pair].start.view()); }
void PutMarker(Window& w, std::size_t at, int pair) { Put(w, at, SignatureTable()[pair].end.view()); }

TEST(FindHeaders, EverySectorStartInSectorOrder) {
    Window w(kWindowBytes, 0);
    PutStart(w, 10, 0);   // compound document
    PutStart(w, 30, 5);   // ZIP, version 10
    PutStart(w, 40, 4);   // Excel 5
    PutStart(w, 5, 4);    // Excel 5 before a compound header of the window: still a file start
    PutStart(w, 50, 0);
    Window zip20 = {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00};
    Put(w, 60 * 512, zip20);                                   // ZIP version 20: no start by default
    Put(w, 70 * 512 + 1, SignatureTable()[0].start.view());   // not at a sector start
    // The second argument is the absolute number of the window's first sector, so window sector 5
    // is reported as 1005.
    HeaderList h = FindHeaders(w, 1000);
    // A start of a later pair lying before one of an earlier pair used to be
    // dropped, and that file was never carved.
    EXPECT_EQ(h.sectors, (std::vector<std::uint64_t>{1005, 1010, 1030, 1040, 1050}));
    // The pairs run parallel to the sectors: 1005 was started by pair 4, 1010 by pair 0, and so
    // on. firstPair and firstSignature describe the entry with the lowest sector, not the one with
    // the lowest pair.
    EXPECT_EQ(h.pairs, (std::vector<int>{4, 0, 5, 4, 0}));
    EXPECT_EQ(h.firstPair, 4);
    EXPECT_EQ(h.firstSignature.length, 19u);

    // With ZIP archives of any version: the version-20 header starts a ZIP file;
    // versions 1.x other than 1.0 and a stray high byte do not.
    Put(w, 61 * 512, Window{0x50, 0x4B, 0x03, 0x04, 0x0B, 0x00});
    // The low version byte is the same as in the accepted header at sector 60; the high byte 0x03
    // alone rules this one out.
    Put(w, 62 * 512, Window{0x50, 0x4B, 0x03, 0x04, 0x14, 0x03});
    Put(w, 63 * 512, Window{0x50, 0x4B, 0x03, 0x04, 0x2D, 0x00});
    // Of the four version headers at sectors 60 to 63, two are added: 1060 (0x14) and 1063 (0x2D).
    // Sectors 61 and 62 must stay out.
    h = FindHeaders(w, 1000, true);
    EXPECT_EQ(h.sectors, (std::vector<std::uint64_t>{1005, 1010, 1030, 1040, 1050, 1060, 1063}));
    EXPECT_EQ(h.pairs.back(), kZipPair);
    EXPECT_EQ(FindHeaders(w, 1000, false).sectors.size(), 5u);

    Window z(kWindowBytes, 0);
    PutStart(z, 0, 5);
    PutStart(z, 799, 4);
    // With base 0 the first header has sector number 0, so an empty list has to be told by its
    // count and not by a zero sector. Sector 799 covers the other edge of the window.
    h = FindHeaders(z, 0);
    EXPECT_EQ(h.sectors, (std::vector<std::uint64_t>{0, 799}));
    EXPECT_EQ(h.firstPair, 5);
    // A sector matching several pairs is recorded once, by the first.
    PutStart(z, 400, 0);
    h = FindHeaders(z, 0);
    EXPECT_EQ(h.sectors, (std::vector<std::uint64_t>{0, 400, 799}));
    EXPECT_EQ(h.pairs, (std::vector<int>{5, 0, 4}));
}

// The end search written out as stated, byte by byte and per header.
FileEnd ReferenceEnd(const Window& w, std::uint64_t base, const HeaderList& headers, std::uint64_t& start,
                     std::size_t i, bool open, std::uint64_t& prevEnd) {
    // Each c[k] holds the candidate end for pair k as an absolute sector, with 0 meaning none.
    // That works because the tests using this model have a base of at least 800, so no real
    // candidate is 0.
    const auto& table = SignatureTable();
    std::uint64_t c[6] = {};
    for (int k = 0; k < 6; ++k) {
        const auto& m = table[k].end;
        // The bound is strict, so a marker that fills the very last bytes of the window is not
        // looked at.
        for (std::size_t off = 0; off < w.size() - m.length; ++off) {
            if (std::memcmp(w.data() + off, m.bytes.data(), m.length) != 0) continue;
            // With base 800, a marker at byte 200 * 512 + 7 gives 800 + 200 = 1000; the place
            // within the sector is lost.
            std::uint64_t v = base + off / 512;
            if (v <= prevEnd) continue;
            if (!open && v < start) continue;
            // A marker beyond the next header belongs to a later file, so the end is pulled back
            // to the sector before that header. One in the header's own sector is kept, since the
            // comparison is strict.
            if (open && headers.count() > 0 && v > headers.sectors[0]) v = headers.sectors[0] - 1;
            if (!open && i + 1 < headers.count() && v > headers.sectors[i + 1]) v = headers.sectors[i + 1] - 1;
            // Offsets ascend and later hits overwrite earlier ones, so the last acceptable marker
            // of the pair remains.
            c[k] = v;
        }
    }
    std::uint64_t seq[6] = {c[0], c[1], c[2], c[3], c[4], c[5]};
    // Only the first three candidates compete by position; pairs 3, 4 and 5 keep their fixed order
    // after them. Zeros sort to the front and are skipped by the loop below.
    std::sort(seq, seq + 3);
    FileEnd r;
    for (auto e : seq)
        if (e) {
            r.end = e;
            break;
        }
    if (r.end) {
        // Sorting lost track of which pair gave the end, so it is looked up again. When several
        // pairs share the value, the lowest index wins.
        for (int k = 0; k < 6; ++k)
            if (c[k] == r.end) {
                r.pair = k;
                r.type = table[k].type;
                break;
            }
        prevEnd = r.end;
        return r;
    }
    // An open file without a marker is given up: start moves to the first header and the end lies
    // one sector before it. prevEnd stays as it was, and no pair is set.
    if (open && headers.count() > 0) {
        start = headers.sectors[0];
        r.end = headers.sectors[0] - 1;
    }
    return r;
}

TEST(FindFileEnd, SameResultsAsTheBytewiseSearch) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(12345);
    for (int round = 0; round < 25; ++round) {
        Window w(kWindowBytes);
        for (auto& b : w) b = static_cast<std::uint8_t>(rng());
        const std::uint64_t base = 800 * (1 + rng() % 5);
        const int headersWanted = static_cast<int>(rng() % 5);
        for (int h = 0; h < headersWanted; ++h) PutStart(w, rng() % 800, static_cast<int>(rng() % 6));
        const int markers = static_cast<int>(rng() % 9);
        for (int m = 0; m < markers; ++m) {
            const int pair = static_cast<int>(rng() % 6);
            const std::size_t len = SignatureTable()[pair].end.length;
            std::size_t at;
            switch (rng() % 4) {
                case 0: at = w.size() - len; break;      // the very end: never taken
                // Together with the case above, this pins the strict bound of the search: one byte
                // earlier and the marker counts.
                case 1: at = w.size() - len - 1; break;  // last place taken
                case 2: at = (rng() % 800) * 512 + 510;  // crossing into the next sector
                    if (at + len > w.size()) at = w.size() - len;
                    break;
                default: at = rng() % (w.size() - len);
            }
            PutMarker(w, at, pair);
        }
        // Headers are searched after the markers are placed, because a marker may have overwritten
        // a start. Both searches then work from the same list.
        const HeaderList headers = FindHeaders(w, base);
        const WindowMarkers found = FindMarkers(w);
        for (bool open : {true, false}) {
            // About one run in three begins with a previous end inside the window, which bars the
            // markers up to that sector. The two copies must start equal, as each search updates
            // its own.
            std::uint64_t prevFast = (rng() % 3 == 0) ? base + rng() % 800 : 0, prevRef = prevFast;
            const std::size_t n = open ? 1 : headers.count();
            for (std::size_t i = 0; i < n; ++i) {
                // An open file began before this window, hence a start below base. Otherwise each
                // header is taken in turn, with the previous end carried from one to the next.
                std::uint64_t startFast = open ? base - 100 : headers.sectors[i], startRef = startFast;
                FileEnd a = FindFileEnd(found, base, headers, startFast, i, open, prevFast);
                FileEnd b = ReferenceEnd(w, base, headers, startRef, i, open, prevRef);
                ASSERT_EQ(a.end, b.end) << "round " << round << " header " << i << " open " << open;
                // When a file is given up or has no end, the reference names no pair, and there is
                // nothing to compare.
                if (b.pair >= 0) {
                    EXPECT_EQ(a.pair, b.pair);
                    EXPECT_EQ(a.type, b.type);
                }
                EXPECT_EQ(startFast, startRef);
                EXPECT_EQ(prevFast, prevRef);
            }
        }
    }
}

TEST(FindFileEnd, ChoiceRules) {
    const std::uint64_t base = 800;
    struct Marker {
        std::uint32_t sector;
        int pair;
    };
    // headers and markers hold sectors within the window, while prevEnd and end are absolute. An
    // end of 0 with pair -1 means that no end was found.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> headers;  // sectors in the window
        std::vector<Marker> markers;
        std::size_t index;
        std::uint64_t prevEnd;
        std::uint64_t end;
        int pair;
    };
    // In the second case, the last marker, 800 + 350 = 1150, lies beyond the second header at
    // 1100, so the first file ends at 1099. In the third, 1050 is not above that previous end,
    // which leaves 1150. In the fourth, 1000 beats 1100 among the first three pairs, and the ZIP
    // marker at 950 is not considered.
    const Case cases[] = {
        {"last Word marker ends the file", {200}, {{250, 0}, {380, 0}}, 0, 0, base + 380, 0},
        {"two in a window share a marker: first ends before second", {200, 300}, {{250, 1}, {350, 1}}, 0, 0,
         base + 299, 1},
        {"second ends at its own marker", {200, 300}, {{250, 1}, {350, 1}}, 1, base + 299, base + 350, 1},
        {"earliest of the first three wins", {100}, {{300, 0}, {200, 1}, {150, 5}}, 0, 0, base + 200, 1},
        {"PowerPoint before ZIP in the sequence", {100}, {{300, 3}, {200, 5}}, 0, 0, base + 300, 3},
        {"ZIP when no other candidate", {100}, {{200, 5}}, 0, 0, base + 200, 5},
        {"Excel 5 marker shared by pairs 2 and 4", {100}, {{200, 4}}, 0, 0, base + 200, 2},
        {"marker in the previous end's sector is not taken", {100}, {{200, 0}}, 0, base + 200, 0, -1},
        {"marker in the sector after the previous end is taken", {100}, {{201, 0}}, 0, base + 200, base + 201, 0},
        {"marker before the start is not taken", {300}, {{200, 0}}, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        Window w(kWindowBytes, 0);
        for (auto h : c.headers) PutStart(w, h, 0);
        for (auto m : c.markers) PutMarker(w, m.sector * 512 + 7, m.pair);
        HeaderList h = FindHeaders(w, base);
        std::uint64_t start = h.sectors[c.index], prev = c.prevEnd;
        FileEnd e = FindFileEnd(FindMarkers(w), base, h, start, c.index, false, prev);
        EXPECT_EQ(e.end, c.end) << c.name;
        EXPECT_EQ(e.pair, c.pair) << c.name;
        // The previous end moves only when an end was found; otherwise it must keep its value for
        // the next file.
        EXPECT_EQ(prev, c.end ? c.end : c.prevEnd) << c.name;
    }
}

TEST(FindFileEnd, OpenFileEndsBeforeFirstHeaderOrIsGivenUp) {
    const std::uint64_t base = 1600;
    Window w(kWindowBytes, 0);
    PutStart(w, 100, 0);
    PutMarker(w, 50 * 512, 0);
    PutMarker(w, 300 * 512, 0);  // beyond the first header: cut to it
    HeaderList h = FindHeaders(w, base);
    std::uint64_t start = 900, prev = 0;
    // The marker at 1650 would do, but the later one at 1900 replaces it and is cut to 1699, just
    // before the header at 1700.
    FileEnd e = FindFileEnd(FindMarkers(w), base, h, start, 0, true, prev);
    EXPECT_EQ(e.end, base + 99);
    EXPECT_EQ(start, 900u);

    Window g(kWindowBytes, 0);
    PutStart(g, 100, 5);  // a new header, no end marker at all
    h = FindHeaders(g, base);
    prev = 0;
    e = FindFileEnd(FindMarkers(g), base, h, start, 0, true, prev);
    EXPECT_EQ(start, base + 100);
    EXPECT_EQ(e.end, base + 99);  // before the start: nothing will be written
    EXPECT_EQ(prev, 0u);

    Window none(kWindowBytes, 0);
    start = 900;
    // With neither marker nor header there is nothing to end the file, so start is left alone.
    e = FindFileEnd(FindMarkers(none), base, FindHeaders(none, base), start, 0, true, prev);
    EXPECT_EQ(e.end, 0u);
    EXPECT_EQ(start, 900u);
}

TEST(ClassifyCompound, RetypesByFixedOffsets) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    CreateSparseFile(image, 64 * 512);
    auto ascii = [](const char* s) { return std::vector<std::uint8_t>(s, s + std::strlen(s)); };
    std::vector<std::uint8_t> ppt;
    for (char ch : std::string("PowerPoint Document")) {
        ppt.push_back(static_cast<std::uint8_t>(ch));
        ppt.push_back(0);
    }
    // Each letter is followed by a zero byte, as in UTF-16LE; the last zero is dropped so that the
    // text ends on its final letter.
    ppt.pop_back();
    PokeBytes(image, 0 * 512 + 2080, ascii("Microsoft Excel 5.0"));
    PokeBytes(image, 20 * 512 + 4768, ascii("Microsoft Excel"));
    PokeBytes(image, 40 * 512 + 1152, ppt);
    PokeBytes(image, 50 * 512 + 2080, ascii("Microsoft Excel 4.0"));
    TestSession t(image);
    struct Case {
        std::uint64_t start, end;
        int type;
        int result, newType;
    };
    // A result of 1 does not mean the type changed: the fourth file holds version 4.0 and keeps
    // type 0. The third is one sector long, yet its name at byte 1152 lies two sectors further on
    // and still counts.
    const Case cases[] = {
        {0, 5, 0, 1, 1}, {20, 30, 3, 1, 1}, {40, 40, 0, 1, 2}, {50, 60, 0, 1, 0},
        {10, 9, 0, 0, 0},  // end before start
        {10, 12, 7, 0, 7},
    };
    for (const Case& c : cases) {
        int type = c.type;
        EXPECT_EQ(ClassifyCompound(t.session, type, c.start, c.end), c.result) << c.start;
        EXPECT_EQ(type, c.newType) << c.start;
    }
}

}  // namespace
}  // namespace salvora::testing
