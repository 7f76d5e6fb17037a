/*
 * Gives tests an outside view of a FAT volume to compare the engine with, and raw directory bytes
 * to plant in an image. ReadBpb turns the boot sector into absolute sector positions;
 * IstatFirstCluster needs that geometry, plus an inode from Fls, to name a first cluster.
 * ShortEntry and LongEntries only return 32-byte records, which the caller joins, long parts ahead
 * of their short entry, and writes itself. FolderListMatchesTree works on a session after a tree
 * build and compares the window's items with the node list.
 */
#pragma once
// Shared helpers of the FAT engine tests: boot-sector geometry, fls listings
// of The Sleuth Kit, and small hand-built directory sectors.
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/le_view.h"
#include "base/text.h"
#include "session/fs_params.h"
#include "session/session.h"
#include "tests/support/image_tools.h"

namespace salvora::testing {

// The geometry of the FAT volume whose boot sector is at startSector, as the
// boot-record calculation would give it.
inline FsParams ReadBpb(const std::string& image, std::uint32_t startSector) {
    std::vector<std::uint8_t> b = PeekBytes(image, std::uint64_t(startSector) * 512, 512);
    LeView v(b.data(), b.size());
    FsParams p;
    const std::uint32_t reserved = v.u16(14), fats = v.u8(16), rootEntries = v.u16(17);
    // The 16-bit count is zero when the volume has more than 65535 sectors, as one of 70000 does;
    // the 32-bit field then holds the size. SPF below falls back in the same way.
    const std::uint32_t total = v.u16(19) ? v.u16(19) : v.u32(32);
    p.SPC = v.u8(13);
    p.SPF = v.u16(22) ? v.u16(22) : v.u32(36);
    p.ReserveSectors = reserved;
    // Rounds up to whole sectors: 512 entries give 32 sectors, and the 0 entries of FAT32 give 0.
    p.RootSectors = (rootEntries * 32 + 511) / 512;
    p.firstFAT = startSector + reserved;
    p.secondFAT = p.firstFAT + p.SPF;
    const std::uint32_t dataStart = p.firstFAT + fats * p.SPF + p.RootSectors;
    // The data area begins with cluster 2, so this lies two clusters before it and cluster n
    // starts at Cluster0Start + n * SPC. With dataStart 2400 and SPC 4 it is 2392, and cluster 3
    // starts at 2404.
    p.Cluster0Start = dataStart - 2 * p.SPC;
    const std::uint32_t clusters = (total - (dataStart - startSector)) / p.SPC;
    // RootStart changes its unit here: a cluster number for FAT32, an absolute sector for the
    // fixed root of FAT12 and FAT16.
    if (rootEntries == 0) {
        p.FileSystem = "FAT32";
        p.RootStart = v.u32(44);
    } else {
        p.FileSystem = clusters < 4085 ? "FAT12" : "FAT16";
        p.RootStart = p.firstFAT + fats * p.SPF;
    }
    return p;
}

struct FlsEntry {
    std::string path;  // relative to the root, '/'-separated
    bool dir = false;
    bool deleted = false;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};

// fls -r -p -l of the volume at startSector; the virtual entries are left out.
inline std::vector<FlsEntry> Fls(const std::string& image, std::uint32_t startSector) {
    std::string out = MustRun("fls -r -p -l -o " + std::to_string(startSector) + " " + ShellQuote(image));
    std::vector<FlsEntry> entries;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // A line looks like "d/d * 5:", a tab, then the columns, so the type is read at index 2
        // and the optional deleted mark or the inode begins at index 4.
        if (line.size() < 4 || line[0] == 'v' || line[0] == 'V') continue;
        FlsEntry e;
        e.dir = line[2] == 'd';
        std::size_t pos = 4;
        if (line.compare(pos, 2, "* ") == 0) {
            e.deleted = true;
            pos += 2;
        }
        std::size_t colon = line.find(':', pos);
        e.inode = std::stoull(line.substr(pos, colon - pos));
        std::vector<std::string> fields;
        std::istringstream cells(line.substr(line.find('\t', colon) + 1));
        std::string cell;
        while (std::getline(cells, cell, '\t')) fields.push_back(cell);
        e.path = fields.at(0);
        // The columns are path, four times, then size. at() throws on a short line, so a changed
        // format cannot pass as a size.
        e.size = std::stoull(fields.at(5));
        if (e.path.find("$OrphanFiles") != std::string::npos) continue;
        entries.push_back(e);
    }
    return entries;
}

// First cluster of an inode, from the first sector istat reports (0 when none).
inline std::uint32_t IstatFirstCluster(const std::string& image, std::uint32_t startSector, std::uint64_t inode,
                                       const FsParams& p) {
    std::string out = MustRun("istat -o " + std::to_string(startSector) + " " + ShellQuote(image) + " " +
                              std::to_string(inode) + " 2>/dev/null");
    std::size_t at = out.find("Sectors:");
    if (at == std::string::npos) return 0;
    std::istringstream rest(out.substr(at + 8));
    std::uint64_t sector = 0;
    if (!(rest >> sector)) return 0;
    // The code takes istat's sectors as relative to the volume, while Cluster0Start is absolute.
    // With startSector 2048, Cluster0Start 2392 and SPC 4, sector 356 gives (356 + 2048 - 2392) /
    // 4 = 3.
    return static_cast<std::uint32_t>((sector + startSector - p.Cluster0Start) / p.SPC);
}

// Hand-built directory entries.
inline std::vector<std::uint8_t> ShortEntry(const std::string& name11, std::uint8_t attr, std::uint32_t cluster,
                                            std::uint32_t size = 0, std::uint16_t date = 0, std::uint16_t time = 0) {
    std::vector<std::uint8_t> e(32, 0);
    for (std::size_t i = 0; i < 11; ++i) e[i] = i < name11.size() ? static_cast<std::uint8_t>(name11[i]) : ' ';
    e[11] = attr;
    // The cluster is split: high half at 20, low half at 26, both little-endian. 0xF0012345 is
    // stored as 01 F0 and 45 23, top bits included.
    e[20] = static_cast<std::uint8_t>(cluster >> 16);
    e[21] = static_cast<std::uint8_t>(cluster >> 24);
    e[22] = static_cast<std::uint8_t>(time);
    e[23] = static_cast<std::uint8_t>(time >> 8);
    e[24] = static_cast<std::uint8_t>(date);
    e[25] = static_cast<std::uint8_t>(date >> 8);
    e[26] = static_cast<std::uint8_t>(cluster);
    e[27] = static_cast<std::uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i) e[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return e;
}

// The long-name entries (in disk order, last part first) for UTF-16 units.
inline std::vector<std::uint8_t> LongEntries(const std::vector<std::uint16_t>& units, std::uint8_t order0 = 0) {
    // The 13 units of a record sit in three runs, around the attribute, checksum and cluster
    // bytes. The checksum at 13 stays zero, so a test that needs a matching one must fill it in.
    static const std::size_t offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::size_t count = (units.size() + 12) / 13;
    std::vector<std::uint8_t> out;
    for (std::size_t k = count; k-- > 0;) {
        std::vector<std::uint8_t> e(32, 0);
        // Parts count from 1 and the last one, written first, carries 0x40: 14 units give 0x42,
        // then 0x01. A nonzero order0 replaces the number in all the records.
        e[0] = order0 ? order0 : static_cast<std::uint8_t>((k + 1) | (k + 1 == count ? 0x40 : 0));
        e[11] = 0x0F;
        for (std::size_t i = 0; i < 13; ++i) {
            std::size_t u = k * 13 + i;
            // A zero unit ends the name and 0xFFFF fills the rest; a name of exactly 13 units
            // fills its record and gets neither.
            std::uint16_t v = u < units.size() ? units[u] : (u == units.size() ? 0 : 0xFFFF);
            e[offs[i]] = static_cast<std::uint8_t>(v);
            e[offs[i] + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

inline std::vector<std::uint16_t> Units(const std::u16string& s) { return {s.begin(), s.end()}; }

// What a folder tree build leaves behind: one FolderList node per item below
// Root, each item showing its node's name, and each node hanging under the
// node whose number its parent names (0 or 5 at the root level).
inline ::testing::AssertionResult FolderListMatchesTree(Session& s) {
    WindowOps& w = s.window;
    const TreeItem root = w.FirstChild(TreeId::Folder, kNoItem);
    if (root == kNoItem) return ::testing::AssertionFailure() << "no Root item";
    std::size_t items = 0;
    std::set<TreeItem> seen;
    std::vector<TreeItem> todo{root};
    while (!todo.empty()) {
        const TreeItem parent = todo.back();
        todo.pop_back();
        for (TreeItem c = w.FirstChild(TreeId::Folder, parent); c != kNoItem; c = w.NextSibling(TreeId::Folder, c)) {
            ++items;
            todo.push_back(c);
            const FolderNode* n = s.fat.FolderList.FindByItem(c);
            if (!n) return ::testing::AssertionFailure() << "item '" << w.GetItemText(TreeId::Folder, c) << "' has no node";
            if (!seen.insert(c).second) return ::testing::AssertionFailure() << "item of '" << n->name << "' twice";
            if (w.GetItemText(TreeId::Folder, c) != n->name)
                return ::testing::AssertionFailure()
                       << "item shows '" << w.GetItemText(TreeId::Folder, c) << "', node is '" << n->name << "'";
            if (parent == root) {
                if (n->parent != 0 && n->parent != 5)
                    return ::testing::AssertionFailure() << "'" << n->name << "' at the root level under " << n->parent;
                continue;
            }
            const FolderNode* up = s.fat.FolderList.FindByItem(parent);
            if (!up || up->self != n->parent)
                return ::testing::AssertionFailure() << "'" << n->name << "' names parent " << n->parent << ", hangs under "
                                                     << (up ? up->self : 0);
        }
    }
    // The walk goes from items to nodes, so a node that has no item in the tree shows up only in
    // this count.
    if (items != s.fat.FolderList.Count())
        return ::testing::AssertionFailure() << items << " items below Root, " << s.fat.FolderList.Count() << " nodes";
    return ::testing::AssertionSuccess();
}

}  // namespace salvora::testing
