/*
 * Checks how a disk is reached when its device node may not be opened directly: the provider tries
 * its own open, then asks udisks2 over D-Bus for a descriptor. A private bus with a mock service
 * gives the answers, so no real device takes part. Reads go from a test session through the sector
 * reader to the provider, and the tests compare the direct opens counted by the fixture, the calls
 * logged by the mock and the messages shown in the session's window. Bus error names and adopted
 * descriptors are tested on their own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>

#include "disk/backup_source.h"
#include "disk/sector_reader.h"
#include "disk/udisks_client.h"
#include "tests/support/private_bus.h"

namespace salvora::testing {
namespace {

// Stands in for /dev/mock-sdb, a block device the user may not open: the
// direct open is refused as the kernel would refuse it, and udisks2 (the mock)
// hands over a descriptor of the image behind it.
constexpr const char* kDevice = "/dev/mock-sdb";

BackupSourceProvider::Direct DeniedDevice(int* directOpens) {
    BackupSourceProvider::Direct d;
    // The counter is captured by pointer, so the provider must not outlive the fixture that owns
    // it.
    d.open = [directOpens](const std::string& path) -> std::shared_ptr<BlockSource> {
        ++*directOpens;
        if (path == kDevice) {
            errno = EACCES;
            return nullptr;
        }
        return FileBlockSource::OpenReadOnly(path);
    };
    d.isBlockDevice = [](const std::string& path) { return path == kDevice; };
    return d;
}

struct UdisksTest : ::testing::Test {
    TempDir dir;
    std::string image = dir / "card.img";
    PrivateBus bus;
    int directOpens = 0;
    UdisksTest() {
        std::vector<std::uint8_t> bytes(64 * 512);
        // Sector n is filled with n + 1, so sector 0 holds 1 and sector 63 holds 64; no sector
        // matches a zeroed buffer.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / 512 + 1);
        WriteFileBytes(image, bytes);
    }
    std::shared_ptr<BackupSourceProvider> Provider(const std::string& address) {
        return std::make_shared<BackupSourceProvider>(std::make_shared<UdisksClient>(address), DeniedDevice(&directOpens));
    }
    // Reads sector 5 of the device through the sector reader, as every engine does.
    int ReadThroughSession(TestSession& t, const std::shared_ptr<BackupSourceProvider>& provider,
                           std::vector<std::uint8_t>& buf) {
        t.session.disk.AccessMethod = 'N';
        t.session.disk.SetProvider(provider);
        t.session.disk.MapDisk(3, kDevice);
        // Two sectors from sector 5 need 1024 bytes in buf; the result is 1 for success and 0 for
        // a refused device.
        return ReadSectors(t.session, t.session.disk.DeviceName[3], 5, 2, buf.data());
    }
};

TEST_F(UdisksTest, GrantedDeviceIsReadThroughTheHandedDescriptorAndAskedForOnce) {
    bus.StartMockUdisks({std::string(kDevice) + "=" + image + ":grant"});
    auto provider = Provider(bus.address());
    TestSession t;
    std::vector<std::uint8_t> buf(1024, 0);
    ASSERT_EQ(ReadThroughSession(t, provider, buf), 1);
    // The first byte belongs to sector 5 and the last to sector 6, which hold 6 and 7.
    EXPECT_EQ(buf[0], 6);
    EXPECT_EQ(buf[1023], 7);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ReadSectors(t.session, t.session.disk.DeviceName[3], i, 1, buf.data()), 1);
    EXPECT_EQ(DeviceSectorCount(t.session, t.session.disk.DeviceName[3]), 64u);
    // Polkit would have asked once, whatever the number of reads.
    EXPECT_EQ(bus.CallLog(), std::vector<std::string>{std::string(kDevice) + " []"});
    // The denied direct open is tried once as well; the later reads and the sector count do not
    // repeat it.
    EXPECT_EQ(directOpens, 1);
    EXPECT_TRUE(t.window.Messages().empty());
}

TEST_F(UdisksTest, DeviceTheUserMayOpenIsOpenedDirectlyWithoutAsking) {
    // The mock would refuse this path, so a source can only have come from the direct open.
    bus.StartMockUdisks({image + "=" + image + ":refuse"});
    auto provider = Provider(bus.address());
    ASSERT_NE(provider->Open(image), nullptr);
    EXPECT_TRUE(bus.CallLog().empty());
}

struct Refusal {
    const char* name;
    const char* answer;  // of the mock; empty: no service on the bus; "nobus": no bus at all
    AccessRefusal expected;
    const char* advice;  // in the message
};
const Refusal kRefusals[] = {
    {"Refused", "refuse", AccessRefusal::NotAuthorized, "give the password when the system asks"},
    {"Dismissed", "dismiss", AccessRefusal::NotAuthorized, "give the password when the system asks"},
    {"ServiceAbsent", "", AccessRefusal::NoService, "sudo apt install udisks2"},
    {"NoBus", "nobus", AccessRefusal::NoService, "sudo apt install udisks2"},
    {"UnknownDevice", "unknown", AccessRefusal::Failed, "as root (with sudo)"},
};

// Adds the parameter to the plain fixture by a second base, which leaves UdisksTest usable with
// TEST_F.
struct UdisksRefusalTest : UdisksTest, ::testing::WithParamInterface<Refusal> {};

TEST_P(UdisksRefusalTest, RefusalIsToldOnceWithWhatToDoAndNotAskedAgainUntilTheDiskIsChosenAgain) {
    const Refusal& c = GetParam();
    const std::string answer = c.answer;
    std::string address = bus.address();
    // An empty answer matches no branch, so the bus runs with no service on it; for unknown, the
    // mock serves only another device.
    if (answer == "nobus") address = "unix:path=" + (dir / "no-such-bus");
    else if (answer == "unknown") bus.StartMockUdisks({"/dev/other=" + image + ":grant"});
    else if (!answer.empty()) bus.StartMockUdisks({std::string(kDevice) + "=" + image + ":" + answer});
    auto provider = Provider(address);
    TestSession t;
    std::vector<std::uint8_t> buf(1024, 0x5A);
    EXPECT_EQ(ReadThroughSession(t, provider, buf), 0);
    // The second read must fail from the remembered refusal, adding neither a message nor a call.
    EXPECT_EQ(ReadSectors(t.session, t.session.disk.DeviceName[3], 0, 1, buf.data()), 0);
    EXPECT_EQ(buf[0], 0x5A);  // the buffer is left as it was
    EXPECT_EQ(provider->Refusal(kDevice), c.expected);
    const auto messages = t.window.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, NoPermissionMessage(kDevice, c.expected));
    EXPECT_NE(messages[0].text.find(c.advice), std::string::npos) << messages[0].text;
    // Only refuse and dismiss show up in the mock's log; in the other cases the count stays 0 even
    // after the second try.
    const std::size_t asked = answer == "refuse" || answer == "dismiss" ? 1 : 0;
    EXPECT_EQ(bus.CallLog().size(), asked);
    // Chosen again, the device is asked for again.
    provider->ForgetRefusals();
    EXPECT_EQ(provider->Open(kDevice), nullptr);
    EXPECT_EQ(bus.CallLog().size(), 2 * asked);
}

INSTANTIATE_TEST_SUITE_P(Answers, UdisksRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UdisksErrors, BusErrorNamesSayWhatRefused) {
    EXPECT_EQ(RefusalOfBusError("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"), AccessRefusal::NotAuthorized);
    EXPECT_EQ(RefusalOfBusError("org.freedesktop.UDisks2.Error.NotAuthorized"), AccessRefusal::NotAuthorized);
    EXPECT_EQ(RefusalOfBusError("org.freedesktop.DBus.Error.ServiceUnknown"), AccessRefusal::NoService);
    EXPECT_EQ(RefusalOfBusError("org.freedesktop.UDisks2.Error.Failed"), AccessRefusal::Failed);
}

TEST(AdoptedDescriptor, OnlyReadOnlyDescriptorsOfFilesAndBlockDevicesAreKept) {
    TempDir dir;
    const std::string path = dir / "x.img";
    WriteFileBytes(path, std::vector<std::uint8_t>(1024, 7));
    EXPECT_NE(FileBlockSource::Adopt(::open(path.c_str(), O_RDONLY)), nullptr);
    // The same file, but a descriptor that could also write is turned down.
    EXPECT_EQ(FileBlockSource::Adopt(::open(path.c_str(), O_RDWR)), nullptr);
    // A directory opens read-only without error, so the access mode alone cannot rule it out.
    EXPECT_EQ(FileBlockSource::Adopt(::open(dir.path().c_str(), O_RDONLY)), nullptr);
    EXPECT_EQ(FileBlockSource::Adopt(-1), nullptr);
}

}  // namespace
}  // namespace salvora::testing
