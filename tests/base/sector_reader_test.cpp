/*
 * Reads sectors from small image files through ReadSectors and compares the buffer byte for byte
 * with a known pattern. The fixture maps a 64-sector image into slot 1 of a session, and every
 * test then varies one thing: the range, the slot, the label, or the source behind the device.
 * Reads return 1 only when the whole run was good, so the tests check the buffer and the number of
 * bad-sector prompts apart from the result. Prompt answers are queued on the session's window
 * before the read that needs them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/sector_reader.h"
#include "tests/support/image_tools.h"

namespace salvora::testing {
namespace {

// An image whose sector n is filled with the byte n % 251 + 1.
std::string PatternImage(const TempDir& dir, std::uint32_t sectors) {
    // The name is fixed, so a second call on the same directory overwrites the first image.
    std::string path = dir / "disk.img";
    std::vector<std::uint8_t> bytes(std::size_t(sectors) * 512);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i / 512) % 251 + 1);
    WriteFileBytes(path, bytes);
    return path;
}

// Mirrors the formula in PatternImage. The result runs from 1 to 251, so a sector of real data
// can't be mistaken for zero fill.
std::uint8_t Fill(std::uint64_t sector) { return static_cast<std::uint8_t>(sector % 251 + 1); }

// Members are built in the order written: the image needs dir, and the session needs the image.
// The buffer starts as 0x5A (90), which no sector of the 64-sector image holds, since those carry
// 1 to 64. A byte still at 0x5A was therefore not written.
struct SectorReaderTest : ::testing::Test {
    TempDir dir;
    std::string image = PatternImage(dir, 64);
    TestSession t{image, 1};
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(16 * 512, 0x5A);
    // The buffer holds 16 sectors, so count must not exceed 16.
    int Read(std::uint64_t lba, std::uint32_t count) {
        return ReadSectors(t.session, t.session.disk.DeviceName[1], lba, count, buf.data());
    }
    // Swaps the source for the whole session, so later reads that touch a listed sector meet a
    // read error instead of the end of the disk. Only the former leads to a prompt.
    void UseBadSectors(std::set<std::uint64_t> bad) {
        t.session.disk.SetProvider(std::make_shared<FaultySourceProvider>(std::move(bad)));
    }
};

TEST_F(SectorReaderTest, ReadsWholeRuns) {
    EXPECT_EQ(Read(10, 4), 1);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(buf[s * 512 + 100], Fill(10 + s));
    EXPECT_EQ(buf[4 * 512], 0x5A);  // beyond the run: untouched
}

TEST_F(SectorReaderTest, FailsWithoutAccessMethodOrDevice) {
    t.session.disk.AccessMethod = 0;
    EXPECT_EQ(Read(0, 1), 0);
    EXPECT_EQ(buf[0], 0x5A);
    // With the method set again, the two reads below fail because of the device alone: first an
    // empty slot, then a slot whose file does not exist.
    t.session.disk.AccessMethod = 'N';
    EXPECT_EQ(ReadSectors(t.session, t.session.disk.DeviceName[7], 0, 1, buf.data()), 0);  // unmapped
    t.session.disk.MapDisk(7, dir / "missing.img");
    EXPECT_EQ(ReadSectors(t.session, t.session.disk.DeviceName[7], 0, 1, buf.data()), 0);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(t.window.BadSectorPrompts(), 0);
}

TEST_F(SectorReaderTest, PastTheEndIsZeroFilledAndFailsWithoutPrompt) {
    // Sectors 62 to 65 are asked for and the image ends after 63, so two sectors carry data and
    // two come back as zeros.
    EXPECT_EQ(Read(62, 4), 0);
    EXPECT_EQ(buf[0], Fill(62));
    EXPECT_EQ(buf[512], Fill(63));
    EXPECT_EQ(buf[2 * 512], 0);
    EXPECT_EQ(buf[4 * 512 - 1], 0);
    // Sector 2^40 cut to 32 bits would be sector 0, whose fill is 1. The zero in buf[0] shows that
    // the number was kept whole.
    EXPECT_EQ(Read(std::uint64_t(1) << 40, 1), 0);  // far beyond, no overflow
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(t.window.BadSectorPrompts(), 0);
}

TEST_F(SectorReaderTest, RetrySalvagesSectorBySectorButReportsFailure) {
    UseBadSectors({5});
    t.window.QueueBadSectorAnswer(BadSectorAnswer::Retry);
    std::fill(buf.begin(), buf.end(), 0x5A);
    // The run covers sectors 3 to 6, so bad sector 5 lands at index 2 of the buffer. Its
    // neighbours on both sides must arrive although the call returns 0.
    EXPECT_EQ(Read(3, 4), 0);
    EXPECT_EQ(t.window.BadSectorPrompts(), 1);
    EXPECT_EQ(buf[0], Fill(3));
    EXPECT_EQ(buf[512], Fill(4));
    EXPECT_EQ(buf[3 * 512], Fill(6));
    EXPECT_NE(buf[2 * 512], Fill(5));  // the bad one keeps what the failed read left
    EXPECT_EQ(t.session.disk.BadSectorPolicy.load(), int(BadSectorAnswer::Retry));
}

TEST_F(SectorReaderTest, SkipAndEscAskAgainEachTime) {
    // No answer is queued, so the window's default reply is used. Both reads that touch sector 5
    // prompt, which gives the count of 2.
    UseBadSectors({5});
    EXPECT_EQ(Read(5, 1), 0);
    EXPECT_EQ(Read(4, 2), 0);
    EXPECT_EQ(t.window.BadSectorPrompts(), 2);
    EXPECT_EQ(Read(6, 2), 1);  // good sectors still read
}

TEST_F(SectorReaderTest, AllAnswersAreRemembered) {
    UseBadSectors({5});
    t.window.QueueBadSectorAnswer(BadSectorAnswer::RetryAll);
    EXPECT_EQ(Read(4, 3), 0);
    // Wiping the buffer proves that the second read salvaged sectors 4 and 6 itself, without
    // relying on bytes left by the first.
    std::fill(buf.begin(), buf.end(), 0x5A);
    EXPECT_EQ(Read(4, 3), 0);
    EXPECT_EQ(t.window.BadSectorPrompts(), 1);
    EXPECT_EQ(buf[0], Fill(4));
    EXPECT_EQ(buf[2 * 512], Fill(6));

    // The remembered answer belongs to the session, so SkipAll needs a fresh one with its own
    // provider and window.
    TestSession other(image, 1);
    other.session.disk.SetProvider(std::make_shared<FaultySourceProvider>(std::set<std::uint64_t>{5}));
    other.window.QueueBadSectorAnswer(BadSectorAnswer::SkipAll);
    std::vector<std::uint8_t> b(3 * 512, 0x5A);
    EXPECT_EQ(ReadSectors(other.session, other.session.disk.DeviceName[1], 4, 3, b.data()), 0);
    EXPECT_EQ(ReadSectors(other.session, other.session.disk.DeviceName[1], 4, 3, b.data()), 0);
    EXPECT_EQ(other.window.BadSectorPrompts(), 1);
}

TEST_F(SectorReaderTest, FloppyLabelRedirectsEveryRead) {
    // PatternImage writes to the fixture's own disk.img, and the rename then takes that file away.
    // Slot 1 has no image behind it for the rest of this test.
    std::string floppy = PatternImage(dir, 8);
    std::string other = dir / "floppy.img";
    std::rename(floppy.c_str(), other.c_str());
    t.session.disk.MapDevice("\\\\.\\A:", other);
    t.session.state.SelectedDiskLabel = "3.5\" Floppy";
    // The test maps nothing to slot 3. The read succeeds only because the label sends it to the A:
    // device.
    EXPECT_EQ(ReadSectors(t.session, t.session.disk.DeviceName[3], 2, 1, buf.data()), 1);
    EXPECT_EQ(buf[0], Fill(2));
}

TEST_F(SectorReaderTest, APartialLastSectorReadsPaddedWithZeros) {
    const std::string odd = dir / "odd.img";
    WriteFileBytes(odd, std::vector<std::uint8_t>(3 * 512 + 100, 0x77));
    t.session.disk.MapDisk(2, odd);
    const std::string& name = t.session.disk.DeviceName[2];
    // 3 * 512 + 100 bytes round up to 4 sectors, the last with 100 real bytes and 412 of padding.
    EXPECT_EQ(DeviceSectorCount(t.session, name), 4u);
    EXPECT_EQ(ReadSectors(t.session, name, 2, 2, buf.data()), 1);
    EXPECT_EQ(buf[512 + 99], 0x77);
    EXPECT_EQ(buf[512 + 100], 0);
    EXPECT_EQ(buf[2 * 512 - 1], 0);
    EXPECT_EQ(buf[2 * 512], 0x5A);  // beyond the run: untouched
    // Past the padded sector the read fails as any read past the end does.
    std::fill(buf.begin(), buf.end(), 0x5A);
    // Sector 3 is the padded one and sector 4 does not exist, so the buffer gets 100 real bytes,
    // then zeros, and the result is 0.
    EXPECT_EQ(ReadSectors(t.session, name, 3, 2, buf.data()), 0);
    EXPECT_EQ(buf[99], 0x77);
    EXPECT_EQ(buf[100], 0);
    EXPECT_EQ(buf[512], 0);
    EXPECT_EQ(t.window.BadSectorPrompts(), 0);
    EXPECT_EQ(DeviceSectorCount(t.session, t.session.disk.DeviceName[9]), 0u);  // unmapped
}

TEST_F(SectorReaderTest, LbaBeyond32BitsIsPositionedExactly) {
    std::string big = dir / "big.img";
    // The size gives 2^32 + 8 sectors, so the sector poked below lies inside. A sparse file keeps
    // these 2 TiB from taking real space.
    CreateSparseFile(big, (std::uint64_t(1) << 32) * 512 + 4096);
    std::uint64_t lba = (std::uint64_t(1) << 32) + 3;
    PokeBytes(big, lba * 512, {0xAB, 0xCD});
    t.session.disk.MapDisk(2, big);
    // A sector number cut to 32 bits would read sector 3, a hole full of zeros, and miss the two
    // marker bytes.
    EXPECT_EQ(ReadSectors(t.session, t.session.disk.DeviceName[2], lba, 1, buf.data()), 1);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(buf[1], 0xCD);
}

// A device that exists but may not be read says why, once, instead of
// reading as an empty disk. As root the check runs in a child that gives up
// root first (root may open anything).
bool UnreadableDeviceIsReportedOnce(const std::string& locked) {
    // Results come back as a bool, since a failed EXPECT in a death test's child would not reach
    // the parent.
    TestSession t;
    t.session.disk.AccessMethod = 'N';
    t.session.disk.MapDisk(7, locked);
    t.session.disk.MapDisk(8, locked + ".missing");
    std::vector<std::uint8_t> buf(512, 0x5A);
    const std::string& device = t.session.disk.DeviceName[7];
    if (ReadSectors(t.session, device, 0, 1, buf.data()) != 0) return false;
    if (ReadSectors(t.session, device, 1, 1, buf.data()) != 0) return false;
    ReadSectors(t.session, t.session.disk.DeviceName[8], 0, 1, buf.data());  // absent: no message
    // Three reads have failed by now, two on the locked device and one on the absent one, yet
    // exactly one message may exist.
    const auto messages = t.window.Messages();
    return messages.size() == 1 && messages[0].text == NoPermissionMessage(locked) &&
           messages[0].caption == kAppCaption && (messages[0].flags & kMbIconError) &&
           messages[0].text.find("\"disk\" group") != std::string::npos && buf[0] == 0x5A;
}

TEST(SectorReaderPermission, AnUnreadableDeviceIsReportedOnceWithHowToGetTheRights) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string locked = dir / "locked.img";
    WriteFileBytes(locked, std::vector<std::uint8_t>(4096, 1));
    ASSERT_EQ(::chmod(locked.c_str(), 0600), 0);
    if (::geteuid() != 0) {
        // The owner could still read a file of mode 0600, so without root the mode has to go down
        // to 0.
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        EXPECT_TRUE(UnreadableDeviceIsReportedOnce(locked));
        return;
    }
    // The threadsafe style starts the test binary anew for the child, which runs this test from
    // the top and makes its own locked file while still root.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Groups go first and the user last, because after setuid the process may no longer change its
    // groups. If any step fails the child exits with 1, so a run that kept root can't pass.
    EXPECT_EXIT(
        {
            const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
            std::_Exit(dropped && UnreadableDeviceIsReportedOnce(locked) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace salvora::testing
