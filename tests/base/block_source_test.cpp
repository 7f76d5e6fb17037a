// Paths given as disks: only regular files and block devices are opened, and
// nothing that could wait (a FIFO without a writer) is ever opened.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/block_source.h"
#include "tests/support/image_tools.h"

namespace salvora::testing {
namespace {

// Makes a real node of each kind in a temporary folder, compares what CheckDiskPath says of it,
// then tries to open the same nodes.
TEST(BlockSourceTest, CheckDiskPathKinds) {
    TempDir dir;
    const std::string image = dir / "disk.img", empty = dir / "empty.img", fifo = dir / "fifo";
    const std::string sock = dir / "sock", folder = dir / "folder";
    CreateSparseFile(image, 1000);
    CreateSparseFile(empty, 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed array and snprintf cuts what does not fit, so the temporary folder's
    // path must be short enough for the bound name to equal sock.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    // Binding is what creates the socket's node in the folder; nothing has to listen on it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        std::string path;
        DiskPathKind kind;
        std::uint64_t size;
        bool usable;
    };
    // An empty image keeps the kind Image but is not usable, since it has no bytes to read. The
    // last path goes through a regular file as if it were a folder, which must count as missing
    // just like an absent name.
    const Case cases[] = {
        {image, DiskPathKind::Image, 1000, true},
        {empty, DiskPathKind::Image, 0, false},
        {fifo, DiskPathKind::Fifo, 0, false},
        {sock, DiskPathKind::Socket, 0, false},
        {folder, DiskPathKind::Folder, 0, false},
        {"/dev/null", DiskPathKind::CharacterDevice, 0, false},
        {dir / "missing.img", DiskPathKind::Missing, 0, false},
        {image + "/below", DiskPathKind::Missing, 0, false},
    };
    // The clock starts after the nodes are made, so the limit at the end covers only checks and
    // opens.
    const auto begin = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const DiskPathCheck check = CheckDiskPath(c.path);
        EXPECT_EQ(check.kind, c.kind);
        EXPECT_EQ(check.sizeBytes, c.size);
        EXPECT_EQ(check.Usable(), c.usable);
    }
    // Opening refuses everything but files and block devices, at once.
    EXPECT_TRUE(FileBlockSource::OpenReadOnly(image));
    for (const std::string& path : {fifo, sock, folder, std::string("/dev/null")})
        EXPECT_FALSE(FileBlockSource::OpenReadOnly(path)) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    ::close(fd);
}

}  // namespace
}  // namespace salvora::testing
