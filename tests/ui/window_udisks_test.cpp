// The window's udisks2 client (Qt D-Bus) against the mock service on a
// private bus: the same answers as the core's client, asked from the window's
// thread (which keeps serving events while it waits) and from a worker.
#include <gtest/gtest.h>

#include <QTimer>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "tests/support/private_bus.h"
#include "ui/window/udisks_opener.h"

namespace salvora::testing {
namespace {

TEST(QtUdisksOpener, GrantedOnTheWindowThreadRefusedOnAWorkerAndNoService) {
    TempDir dir;
    const std::string image = dir / "card.img";
    WriteFileBytes(image, std::vector<std::uint8_t>(4096, 0x42));
    PrivateBus bus;
    ui::QtUdisksOpener noService(QString::fromStdString(bus.address()));
    EXPECT_EQ(noService.OpenForBackup("/dev/mock-sdb").refusal, AccessRefusal::NoService);

    bus.StartMockUdisks({"/dev/mock-sdb=" + image + ":grant", "/dev/mock-sdc=" + image + ":refuse"});
    ui::QtUdisksOpener opener(QString::fromStdString(bus.address()));
    // The window keeps answering while the call waits.
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    BackupOpenResult granted = opener.OpenForBackup("/dev/mock-sdb");
    ASSERT_GE(granted.fd, 0) << granted.detail;
    EXPECT_EQ(::fcntl(granted.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    char byte = 0;
    EXPECT_EQ(::pread(granted.fd, &byte, 1, 100), 1);
    EXPECT_EQ(byte, 0x42);
    ::close(granted.fd);
    EXPECT_TRUE(served);

    BackupOpenResult refused;
    std::thread worker([&] { refused = opener.OpenForBackup("/dev/mock-sdc"); });
    worker.join();
    EXPECT_EQ(refused.fd, -1);
    EXPECT_EQ(refused.refusal, AccessRefusal::NotAuthorized);
    EXPECT_EQ(opener.OpenForBackup("/dev/unknown").refusal, AccessRefusal::Failed);
    EXPECT_EQ(bus.CallLog().size(), 2u);
}

}  // namespace
}  // namespace salvora::testing
