/*
 * These tests check whether a destination folder rests on the disk or image being examined. Each
 * topology case builds a fake sysfs tree and mount table in a temporary folder, then names the
 * examined object and the destination's device number. RelationToExamined gets both, with the
 * views of the fake system, and must follow mounts, mappings, arrays and loop devices down to the
 * right disk. The table is written to disk only when Views is called, so mounts must be added
 * before that. Two further tests cover the parsing of mount lines and stacks that contain a cycle.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "output/block_topology.h"
#include "output/destination.h"
#include "tests/support/image_tools.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;

// A fake sysfs and mountinfo: block devices with their number and name
// links, partitions, device-mapper names, slaves and loop backing files.
struct FakeSystem {
    // Must stay the first member: the initialisers of sys and mountInfo below use it, and members
    // are initialised in the order of their declaration.
    TempDir dir;
    std::string sys = dir / "sys";
    std::string mountInfo = dir / "mountinfo";
    std::string lines;
    // Gives each mount its own id and, through that, its own mount point.
    int nextId = 30;

    // A block device at devices/virtual/block/<path> ("sdb", or "sdb/sdb1"
    // for a partition).
    fs::path Block(const std::string& path, dev_t dev) {
        // A partition's directory lies inside that of its disk, so the disk can be reached from
        // sdb/sdb1 by going up one level.
        const fs::path d = fs::path(sys) / "devices/virtual/block" / path;
        fs::create_directories(d);
        if (path.find('/') != std::string::npos) WriteFileBytes((d / "partition").string(), {'1', '\n'});
        fs::create_directories(fs::path(sys) / "dev/block");
        fs::create_directories(fs::path(sys) / "class/block");
        // The device is reachable by number (dev/block/8:17) and by name (class/block/sdb1).
        // Creating a link that exists throws, so a number or name can be used once per FakeSystem.
        fs::create_directory_symlink(d, fs::path(sys) / "dev/block" /
                                            (std::to_string(major(dev)) + ":" + std::to_string(minor(dev))));
        fs::create_directory_symlink(d, fs::path(sys) / "class/block" / d.filename());
        return d;
    }
    // The link leads to the slave's real directory, so a partition used as a slave still shows its
    // partition file and its parent disk.
    void Slave(const fs::path& holder, const fs::path& slave) {
        fs::create_directories(holder / "slaves");
        fs::create_directory_symlink(slave, holder / "slaves" / slave.filename());
    }
    void Text(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        WriteFileBytes(file.string(), std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    void Mount(dev_t dev, const std::string& type, const std::string& source) {
        const int id = nextId++;
        // The first mount with 0:50, fuseblk and /dev/sdb1 gives "30 1 0:50 / /mnt/m30 rw,relatime
        // shared:1 - fuseblk /dev/sdb1 rw". Nothing is escaped, so a source containing a space
        // would shift the fields.
        lines += std::to_string(id) + " 1 " + std::to_string(major(dev)) + ":" + std::to_string(minor(dev)) +
                 " / /mnt/m" + std::to_string(id) + " rw,relatime shared:1 - " + type + " " + source + " rw\n";
    }
    SystemViews Views() {
        // Mounts added after this call are not in the file until Views is called again.
        Text(mountInfo, lines);
        return {sys, mountInfo};
    }
};

// The examined disk sdb (8:16) with partitions sdb1..sdb3, and another disk sdc.
struct Disks {
    fs::path sdb, sdb1, sdb2, sdb3, sdc, sdc1;
    // The disks come before their partitions, and the numbers set here are the ones the cases
    // below repeat, such as 8:18 for sdb2.
    explicit Disks(FakeSystem& f)
        : sdb(f.Block("sdb", makedev(8, 16))), sdb1(f.Block("sdb/sdb1", makedev(8, 17))),
          sdb2(f.Block("sdb/sdb2", makedev(8, 18))), sdb3(f.Block("sdb/sdb3", makedev(8, 19))),
          sdc(f.Block("sdc", makedev(8, 32))), sdc1(f.Block("sdc/sdc1", makedev(8, 33))) {}
};

// Describes the examined device by its number alone. Unlike FakeSystem::Block it creates nothing,
// so the device must also exist in the tree.
ExaminedIdentity Block(dev_t rdev) {
    ExaminedIdentity e;
    e.known = e.block = true;
    e.rdev = rdev;
    return e;
}

// A real file (its identity matters) whose file system the fake mountinfo
// puts on `source`.
FileId FileOn(FakeSystem& f, const std::string& name, const std::string& source) {
    const std::string path = f.dir / name;
    WriteFileBytes(path, {0});
    struct stat st {};
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // The device number is the real one of the temporary folder; only the mount table claims that
    // it belongs to the given source.
    f.Mount(st.st_dev, "ext4", source);
    return {st.st_dev, st.st_ino};
}

struct TopologyCase {
    const char* name;
    // Builds the tree; returns what is examined and the destination's device number.
    std::function<std::pair<ExaminedIdentity, dev_t>(FakeSystem&, Disks&)> build;
    ExaminedRelation expected;
};

const TopologyCase kTopologyCases[] = {
    {"FuseMountOfAPartition",
     [](FakeSystem& f, Disks&) {
         // Device 0:50 has no entry in sysfs, so the mount source is the one tie to a disk:
         // /dev/sdb1 is a partition of sdb, which is examined as 8:16.
         f.Mount(makedev(0, 50), "fuseblk", "/dev/sdb1");
         return std::pair{Block(makedev(8, 16)), makedev(0, 50)};
     },
     ExaminedRelation::OnExaminedDisk},
    {"FuseMountOfAnotherDisk",
     [](FakeSystem& f, Disks&) {
         f.Mount(makedev(0, 50), "fuseblk", "/dev/sdc1");
         return std::pair{Block(makedev(8, 16)), makedev(0, 50)};
     },
     ExaminedRelation::Apart},
    {"DeviceMapperOverAPartition",
     [](FakeSystem& f, Disks& d) {
         // Here the destination is a block device itself and no mount is needed: 253:0 leads
         // through its slave sdb2 to sdb.
         f.Slave(f.Block("dm-0", makedev(253, 0)), d.sdb2);
         return std::pair{Block(makedev(8, 16)), makedev(253, 0)};
     },
     ExaminedRelation::OnExaminedDisk},
    {"BtrfsOnAMappingByName",
     [](FakeSystem& f, Disks& d) {
         const fs::path dm = f.Block("dm-1", makedev(253, 1));
         // The mount source uses the mapping's name and not dm-1, so this file links the two. It
         // ends in a newline that must not count as part of the name. The whole path is 0:61,
         // luks-home, dm-1, sdb3, sdb.
         f.Text(dm / "dm/name", "luks-home\n");
         f.Slave(dm, d.sdb3);
         f.Mount(makedev(0, 61), "btrfs", "/dev/mapper/luks-home");
         return std::pair{Block(makedev(8, 16)), makedev(0, 61)};
     },
     ExaminedRelation::OnExaminedDisk},
    {"MdArrayWithAMemberOnTheDisk",
     [](FakeSystem& f, Disks& d) {
         const fs::path md = f.Block("md0", makedev(9, 0));
         // The member on the other disk comes first, so a search that stopped at one slave could
         // miss sdb3. One member on the examined disk is enough.
         f.Slave(md, d.sdc1);
         f.Slave(md, d.sdb3);
         return std::pair{Block(makedev(8, 16)), makedev(9, 0)};
     },
     ExaminedRelation::OnExaminedDisk},
    {"MdArrayElsewhere",
     [](FakeSystem& f, Disks& d) {
         f.Slave(f.Block("md0", makedev(9, 0)), d.sdc1);
         return std::pair{Block(makedev(8, 16)), makedev(9, 0)};
     },
     ExaminedRelation::Apart},
    {"BtrfsAnonymousDevice",
     [](FakeSystem& f, Disks&) {
         f.Mount(makedev(0, 40), "btrfs", "/dev/sdb2");
         return std::pair{Block(makedev(8, 16)), makedev(0, 40)};
     },
     ExaminedRelation::OnExaminedDisk},
    {"LoopOverAFileOnTheDisk",
     [](FakeSystem& f, Disks&) {
         // Two steps are needed: from loop0 to its backing file, then from the file system holding
         // that file to sdb1.
         FileOn(f, "backing.img", "/dev/sdb1");
         f.Text(f.Block("loop0", makedev(7, 0)) / "loop/backing_file", (f.dir / "backing.img") + "\n");
         return std::pair{Block(makedev(8, 16)), makedev(7, 0)};
     },
     ExaminedRelation::OnExaminedDisk},
    {"LoopPartitionOverAFileOnTheDisk",
     [](FakeSystem& f, Disks&) {
         FileOn(f, "backing.img", "/dev/sdb1");
         // The " (deleted)" suffix has to be removed before the path leads to the file, which
         // still exists here.
         f.Text(f.Block("loop1", makedev(7, 16)) / "loop/backing_file", (f.dir / "backing.img") + " (deleted)\n");
         // The backing file is recorded at loop1 and not at its partition, so the search has to go
         // up to the parent first.
         f.Block("loop1/loop1p1", makedev(259, 5));
         return std::pair{Block(makedev(8, 16)), makedev(259, 5)};
     },
     ExaminedRelation::OnExaminedDisk},
    {"LoopOverAFileElsewhere",
     [](FakeSystem& f, Disks&) {
         FileOn(f, "backing.img", "/dev/sdc1");
         f.Text(f.Block("loop0", makedev(7, 0)) / "loop/backing_file", (f.dir / "backing.img") + "\n");
         return std::pair{Block(makedev(8, 16)), makedev(7, 0)};
     },
     ExaminedRelation::Apart},
    {"ExaminedMappingAndASiblingPartition",
     [](FakeSystem& f, Disks& d) {
         f.Slave(f.Block("dm-0", makedev(253, 0)), d.sdb1);
         // Both stand on sdb, but the examined mapping covers sdb1 alone, so writing to sdb2 does
         // not touch it.
         return std::pair{Block(makedev(253, 0)), makedev(8, 18)};
     },
     ExaminedRelation::Apart},
    {"ExaminedMappingAndItsOwnPartition",
     [](FakeSystem& f, Disks& d) {
         f.Slave(f.Block("dm-0", makedev(253, 0)), d.sdb1);
         // The same mapping as in the case above, but now the destination is sdb1 itself, the
         // partition beneath the mapping.
         f.Mount(makedev(0, 52), "fuseblk", "/dev/sdb1");
         return std::pair{Block(makedev(253, 0)), makedev(0, 52)};
     },
     ExaminedRelation::OnExaminedDisk},
    {"FuseMountOfTheExaminedImage",
     [](FakeSystem& f, Disks&) {
         const std::string image = f.dir / "disk.img";
         WriteFileBytes(image, {0});
         // The mount source is the image file, not a device, which calls for a relation of its
         // own. The file must exist before it is identified.
         f.Mount(makedev(0, 53), "fuseblk", image);
         ExaminedIdentity e = IdentifyExamined(image);
         return std::pair{e, makedev(0, 53)};
     },
     ExaminedRelation::InsideExaminedImage},
    {"TmpfsBesideTheImage",
     [](FakeSystem& f, Disks&) {
         const std::string image = f.dir / "disk.img";
         WriteFileBytes(image, {0});
         // The source "tmpfs" is neither a path nor a device, so nothing ties this mount to the
         // image although both are known to the system.
         f.Mount(makedev(0, 54), "tmpfs", "tmpfs");
         return std::pair{IdentifyExamined(image), makedev(0, 54)};
     },
     ExaminedRelation::Apart},
};

class ExaminedDiskTopology : public ::testing::TestWithParam<TopologyCase> {};

// Every stack a destination can stand on is followed down to its disks.
TEST_P(ExaminedDiskTopology, DestinationEndsWhereExpected) {
    // Every case gets a new tree, so device numbers and names can be reused between cases.
    FakeSystem f;
    Disks d(f);
    const auto [examined, folderDev] = GetParam().build(f, d);
    EXPECT_EQ(RelationToExamined(examined, folderDev, f.Views()), GetParam().expected);
}

// The case names become test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Stacks, ExaminedDiskTopology, ::testing::ValuesIn(kTopologyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MountInfo, FieldsEscapesAndBrokenLines) {
    // Two of the four lines survive: "garbage" has no fields to read, and x:y is no device number.
    // The first has one optional field before the dash and the third has two, so type and source
    // must be located from the dash. The \040 is an octal escape for a space.
    const auto mounts = ParseMountInfo(
        "36 35 98:0 /mnt1 /mnt/parent\\040dir rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "garbage\n"
        "37 35 0:50 / /media/usb rw shared:2 opt:3 - fuseblk /dev/sdb1 rw,user_id=0\n"
        "38 35 x:y / /bad rw - ext4 /dev/sda1 rw\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].device, makedev(98, 0));
    EXPECT_EQ(mounts[0].mountPoint, "/mnt/parent dir");
    EXPECT_EQ(mounts[0].fsType, "ext3");
    EXPECT_EQ(mounts[0].source, "/dev/root");
    EXPECT_EQ(mounts[1].device, makedev(0, 50));
    EXPECT_EQ(mounts[1].source, "/dev/sdb1");
}

// A stack that loops back on itself ends.
TEST(BlockTopology, CyclesEnd) {
    FakeSystem f;
    const fs::path a = f.Block("dm-0", makedev(253, 0));
    const fs::path b = f.Block("dm-1", makedev(253, 1));
    // Each mapping is the other's slave, so no disk lies beneath them. The walk must notice
    // devices it has already visited, and it reports an empty foundation.
    f.Slave(a, b);
    f.Slave(b, a);
    const Foundation below = FoundationOfFileSystem(makedev(253, 0), f.Views());
    EXPECT_TRUE(below.blocks.empty());
}

}  // namespace
}  // namespace salvora::testing
