/*
 * Lists directories, works out where files' data lies and delivers the bytes, all through a
 * caller's reader of 512-byte sectors. Walk goes from folder to folder through List, which finds
 * the folder's extents and runs an EntryScanner over them, handing decoded sets to the visitor.
 * For a file's data, Layout turns an entry set into extents, and Read, Copy and Recoverability
 * work from those. LoadMeta reads the label, allocation bitmap and up-case table from the root at
 * the first call that needs them. That state, the FAT readers and the count of scanned bytes are
 * kept in the volume between calls.
 */
#include "exfat/volume.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace salvora {

namespace {

constexpr std::size_t kFirstPiece = 4096;          // a small folder in a big cluster costs one small read
constexpr std::size_t kLargestPiece = 256 << 10;   // directory bytes read at once, at most
constexpr std::size_t kCopyPiece = 1 << 20;        // a copy hands on pieces of 1 MiB
// An unreadable directory sector reads as entries of this type: not the
// end of the directory, and no set can decode across it.
constexpr std::uint8_t kUnreadableEntry = 0xFF;

// At least one cluster, however small the limit. The usual 256 MiB comes to 8192 clusters of 32
// KiB.
std::uint64_t MaxDirectoryClusters(const ExfatGeometry& g, const ExfatListRules& rules) {
    return std::max<std::uint64_t>(1, g.ClustersFor(rules.maxDirectoryBytes));
}

// Reads `count` sectors at `lba`; a failed read is tried sector by sector so
// that one bad sector costs only itself. Sectors that stay unreadable are
// filled with `fill`. Returns the bytes that could not be read.
std::uint64_t ReadSectorsPatiently(const ExfatSectorReader& read, std::uint64_t lba, std::uint32_t count,
                                   std::uint8_t* out, std::uint8_t fill) {
    if (read(lba, count, out)) return 0;
    std::uint64_t lost = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // A request for one sector is not repeated, since the read above was already that very
        // request; its sector is filled and counted at once.
        if (count > 1 && read(lba + i, 1, out + std::size_t(i) * 512)) continue;
        std::memset(out + std::size_t(i) * 512, fill, 512);
        lost += 512;
    }
    return lost;
}

// The entries of a directory read piece by piece, a set that crosses a piece
// (or a cluster of a chain) carried over to the next.
class EntryScanner {
public:
    using SetFn = std::function<bool(const ExfatEntrySet&, ExfatEntryPlace)>;
    using RawFn = std::function<void(const LeView&, std::size_t)>;

    // Reader, geometry, rules and counter are kept as references and must outlive the scanner. The
    // counter belongs to the volume, so several scans add up in it.
    EntryScanner(const ExfatSectorReader& read, const ExfatGeometry& g, const ExfatListRules& rules,
                 std::uint64_t& scanned)
        : read_(read), g_(g), rules_(rules), scanned_(scanned) {}

    // False when stopped or when onSet ended the scan.
    bool Scan(const ExfatExtents& extents, std::uint64_t byteLimit, const SetFn& onSet, const RawFn& onRaw) {
        // Pieces double from 4 KiB up to 256 KiB and keep their size from one extent to the next,
        // so a large directory soon needs few requests.
        std::size_t piece = kFirstPiece;
        std::uint64_t taken = 0;
        for (const ExfatExtent& e : extents) {
            const std::uint64_t extentBytes = std::uint64_t(e.count) * g_.ClusterBytes();
            for (std::uint64_t at = 0; at < extentBytes && taken < byteLimit;) {
                if (rules_.stopped && rules_.stopped()) return false;
                const std::uint64_t n = std::min<std::uint64_t>({piece, extentBytes - at, byteLimit - taken});
                const std::uint64_t diskByte = g_.ClusterLba(e.first) * 512 + at;
                Append(diskByte, static_cast<std::size_t>(n));
                scanned_ += n;
                at += n;
                taken += n;
                piece = std::min(piece * 2, kLargestPiece);
                const Step s = Entries(false, onSet, onRaw);
                // Reaching the end of the directory is a normal finish and gives true; only a
                // refusal by onSet gives false here.
                if (s != Step::More) return s == Step::End;
            }
            if (taken >= byteLimit) break;
        }
        // With no more bytes to come, a set still waiting for its remaining entries is now tried
        // as it stands instead of being held back.
        return Entries(true, onSet, onRaw) != Step::Stop;
    }

private:
    enum class Step { More, End, Stop };

    // Keeps buf_ and where_ in step: the entry at byte p of buf_ came from disk byte where_[p /
    // kExfatEntryBytes]. The address has to be kept for each entry because carried-over entries
    // and new ones may come from clusters far apart.
    void Append(std::uint64_t diskByte, std::size_t n) {
        const std::uint32_t sectors = static_cast<std::uint32_t>((n + 511) / 512);
        const std::size_t old = buf_.size();
        buf_.resize(old + std::size_t(sectors) * 512);
        ReadSectorsPatiently(read_, diskByte / 512, sectors, buf_.data() + old, kUnreadableEntry);
        // Whole sectors were read, but only whole entries within the limit stay. If n is 100, one
        // sector is read and three entries of 32 bytes remain.
        buf_.resize(old + n / kExfatEntryBytes * kExfatEntryBytes);
        for (std::size_t i = 0; i < n / kExfatEntryBytes; ++i) where_.push_back(diskByte + i * kExfatEntryBytes);
    }

    Step Entries(bool last, const SetFn& onSet, const RawFn& onRaw) {
        const LeView v(buf_.data(), buf_.size());
        std::size_t p = 0;
        Step result = Step::More;
        while (p + kExfatEntryBytes <= buf_.size()) {
            const std::uint8_t type = buf_[p];
            if (type == kExfatEndOfDirectory && rules_.stopAtEnd) {
                result = Step::End;
                break;
            }
            // The in-use bit is masked off on both sides, so live and deleted file entries take
            // the same path.
            if ((type & ~kExfatInUse) == (kExfatFileEntry & ~kExfatInUse)) {
                // Byte 1 counts the secondary entries, and the file entry itself comes on top: a
                // count of 2 needs 3 entries, or 96 bytes. The count is one byte, so a set held
                // back is never longer than 256 entries.
                const std::size_t need = (std::size_t(buf_[p + 1]) + 1) * kExfatEntryBytes;
                if (p + need > buf_.size() && !last) break;  // the rest of the set comes with the next piece
                if (auto set = DecodeExfatEntrySet(v, p, rules_.sets)) {
                    const std::uint64_t byte = where_[p / kExfatEntryBytes];
                    if (!onSet(*set, {byte / 512, static_cast<std::uint32_t>(byte % 512)})) {
                        result = Step::Stop;
                        break;
                    }
                    p += need;
                    continue;
                }
            } else if ((type & kExfatInUse) && !(type & kExfatSecondary) && type != kUnreadableEntry) {
                onRaw(v, p);
            }
            // Also reached when a file entry did not decode. Moving on by one entry, not by
            // `need`, means a false count cannot hide a good set that starts inside the span it
            // claims.
            p += kExfatEntryBytes;
        }
        if (result != Step::More) return result;
        // What lies before p is done with; an unfinished set moves to the front, where the next
        // Append continues it. Both vectors must lose the same number of entries.
        buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(p));
        where_.erase(where_.begin(), where_.begin() + std::ptrdiff_t(p / kExfatEntryBytes));
        return last ? Step::End : Step::More;
    }

    const ExfatSectorReader& read_;
    const ExfatGeometry& g_;
    const ExfatListRules& rules_;
    std::uint64_t& scanned_;
    std::vector<std::uint8_t> buf_;
    std::vector<std::uint64_t> where_;  // disk byte of each entry in buf_
};

}  // namespace

// What the root directory says of the volume. `upcase` points to a default table from the start,
// so that names can be hashed even when the volume's own table is not usable; `upcaseHolds` tells
// the two cases apart.
struct ExfatVolume::Meta {
    bool loaded = false;
    std::string label;
    std::optional<ExfatAllocationBitmap> bitmap;
    std::unique_ptr<ExfatUpcaseTable> upcase = std::make_unique<ExfatUpcaseTable>();
    bool upcaseHolds = false;
};

ExfatVolume::ExfatVolume(ExfatSectorReader read, const ExfatGeometry& geometry)
    : read_(std::move(read)), geometry_(geometry), meta_(std::make_unique<Meta>()) {}

// The moves and the destructor are defined here because Meta is an incomplete type in the header,
// and the unique_ptr that owns it needs the full type to delete it.
ExfatVolume::ExfatVolume(ExfatVolume&&) noexcept = default;
ExfatVolume& ExfatVolume::operator=(ExfatVolume&&) noexcept = default;
ExfatVolume::~ExfatVolume() = default;

std::optional<ExfatVolume> ExfatVolume::Open(ExfatSectorReader read, std::uint64_t volumeStart,
                                             const ExfatBootRules& rules) {
    auto boot = ReadExfatBootRegion(read, volumeStart, rules);
    if (!boot) return std::nullopt;
    ExfatVolume v(std::move(read), boot->geometry);
    v.boot_ = boot;
    return v;
}

// A FAT reader is made at the first use of its copy and kept for later chains. `copy` indexes an
// array of two, so it must be 0 or 1.
ExfatFatReader& ExfatVolume::Fat(unsigned copy) {
    if (!fats_[copy]) fats_[copy] = std::make_unique<ExfatFatReader>(read_, geometry_, copy);
    return *fats_[copy];
}

ExfatFolderRef ExfatVolume::Root() const {
    ExfatFolderRef r;
    r.firstCluster = geometry_.rootCluster;
    r.root = true;
    return r;
}

ExfatFolderRef ExfatVolume::FolderOf(const ExfatEntrySet& set) {
    ExfatFolderRef r;
    r.firstCluster = set.firstCluster;
    r.noFatChain = set.NoFatChain();
    r.deleted = set.deleted;
    r.dataLength = set.dataLength;
    return r;
}

// The root has no recorded length, so its chain is followed up to the directory limit. Any other
// folder is dressed as an entry set and goes through Layout like a file, with its length cut to
// that limit first.
ExfatExtents ExfatVolume::FolderExtents(const ExfatFolderRef& folder, const ExfatListRules& rules) {
    const ExfatGeometry& g = geometry_;
    const std::uint64_t most = MaxDirectoryClusters(g, rules);
    if (folder.root) {
        ExfatChainRules cr;
        cr.maxClusters = most;
        cr.stopped = rules.stopped;
        return FollowExfatChain(Fat(g.activeFat), folder.firstCluster, HeapClusters(), cr).extents;
    }
    ExfatEntrySet set;
    set.firstCluster = folder.firstCluster;
    set.deleted = folder.deleted;
    set.streamFlags = folder.noFatChain ? kExfatNoFatChain : 0;
    // A folder's length is whole clusters; one recorded as 0 still has its first.
    set.dataLength = std::max<std::uint64_t>(std::min(folder.dataLength, most * g.ClusterBytes()), 1);
    set.validDataLength = set.dataLength;
    ExfatLayout layout = Layout(set, rules.chainMode, rules.stopped);
    if (!folder.deleted && layout.kind == ExfatLayout::Kind::AssumedContiguous) {
        // A live folder keeps what its chain gives before a damaged link.
        ExfatChainRules cr;
        cr.maxClusters = g.ClustersFor(set.dataLength);
        cr.stopped = rules.stopped;
        ExfatChain chain = FollowExfatChain(Fat(g.activeFat), folder.firstCluster, HeapClusters(), cr);
        // If the chain gave nothing at all, the consecutive clusters that Layout assumed are used
        // below.
        if (!chain.extents.empty()) return chain.extents;
    }
    return layout.extents;
}

bool ExfatVolume::List(const ExfatFolderRef& folder, const ExfatListRules& rules, const ExfatListVisitor& visit) {
    // A folder that points outside the heap counts as an empty one: true lets a walk go on with
    // its other folders.
    if (!geometry_.InHeap(folder.firstCluster)) return true;
    const ExfatExtents extents = FolderExtents(folder, rules);
    const std::uint64_t cb = geometry_.ClusterBytes();
    // A folder's length is whole clusters; the root's is its chain.
    const std::uint64_t limit =
        folder.root ? rules.maxDirectoryBytes
                    : std::min(geometry_.ClustersFor(std::max<std::uint64_t>(folder.dataLength, 1)),
                               MaxDirectoryClusters(geometry_, rules)) * cb;
    const ExfatUpcaseTable& upcase = Upcase();
    EntryScanner scanner(read_, geometry_, rules, scanned_);
    // One item serves the whole listing and is overwritten for each set, so a visitor must copy
    // what it wants to keep.
    ExfatItem item;
    item.directoryCluster = folder.firstCluster;
    item.inDeletedFolder = folder.deleted;
    return scanner.Scan(
        extents, limit,
        [&](const ExfatEntrySet& set, ExfatEntryPlace place) {
            item.set = set;
            item.place = place;
            // A name that is cut short cannot be checked against the hash of the full name, so it
            // counts as not matching.
            item.nameHashHolds = !set.nameShort && upcase.NameHash(set.nameUnits) == set.nameHash;
            return visit(item);
        },
        [](const LeView&, std::size_t) {});
}

// A disk size of 0 means unknown and leaves the geometry's count. Otherwise only clusters lying
// wholly on the disk count: with the heap at sector 1000, a disk of 9007 sectors and 8 sectors to
// a cluster, 8007 / 8 gives 1000 clusters.
std::uint32_t ExfatVolume::HeapClusters() const {
    const ExfatGeometry& g = geometry_;
    if (!diskSectors_) return g.clusterCount;
    if (diskSectors_ <= g.heapStart) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(g.clusterCount, (diskSectors_ - g.heapStart) / g.ClusterSectors()));
}

bool ExfatVolume::Walk(const ExfatWalkRules& rules, const ExfatWalkVisitor& visit) {
    LoadMeta();
    // Counted anew for each walk, unlike scanned_, which runs on through the volume's life. The
    // default budget below therefore starts from the present value of scanned_.
    foldersLeftOut_ = 0;
    const ExfatAllocationBitmap* bitmap = Bitmap();
    // Folders of a sound volume never share clusters: all of them together
    // are less than the heap. Twice that, and the rest is a damaged volume's
    // folders overlapping each other again and again.
    const std::uint64_t budget =
        rules.maxScannedBytes ? rules.maxScannedBytes
                              : scanned_ + 2 * std::uint64_t(HeapClusters()) * geometry_.ClusterBytes() + (64 << 20);

    // Items are handed on as their directory is read; only the folders still
    // to enter are kept, each knowing its parent, so that a directory of
    // millions of entries or a tree thousands of levels deep costs no more
    // than its folders.
    struct Folder {
        std::string name;
        // Index into `folders`. Entry 0 is the root and its own parent, so climbing ends at 0.
        // Entries are not removed during a walk, which keeps the indexes in `pending` valid.
        std::size_t parent;
    };
    struct Pending {
        ExfatFolderRef ref;
        std::size_t folder;
    };
    std::vector<Folder> folders = {{"", 0}};
    std::vector<Pending> pending = {{Root(), 0}};
    // Seeded with the root's cluster, so that an entry naming the root as its subfolder does not
    // enter it again. Live and deleted folders have separate sets, because a cluster met in a
    // deleted folder must not keep a live one from being entered.
    std::unordered_set<std::uint32_t> liveWalked = {geometry_.rootCluster}, deletedWalked;
    std::vector<const std::string*> parts;
    std::string path;
    std::vector<Pending> found;
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        // The root is entered whatever the budget. The test comes between folders, so a directory
        // once begun is read on past the budget.
        if (p.folder && scanned_ >= budget) {
            ++foldersLeftOut_;
            continue;
        }
        parts.clear();
        // Climbs from the folder to the root, then joins the names in reverse: parts c, b, a
        // become "a/b/c". The pointers must be used up before List runs, because adding to
        // `folders` there can move the strings.
        for (std::size_t f = p.folder; f != 0; f = folders[f].parent) parts.push_back(&folders[f].name);
        path.clear();
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            if (!path.empty()) path += '/';
            path += **it;
        }
        // A copy for this folder alone; the stricter rules for a deleted folder must not carry
        // over to the next one.
        ExfatListRules r = rules;
        if (p.ref.deleted) {
            // Live sets in a deleted folder belong to whatever reused its clusters.
            r.sets.takeLive = false;
            r.sets.deletedNeedChecksum = true;
        }
        found.clear();
        const bool listed = List(p.ref, r, [&](const ExfatItem& item) {
            // The visitor sees the item before any test for entering it, so a folder that is
            // skipped below is still reported. `path` is rewritten for the next folder, so a
            // visitor that keeps it must copy it.
            if (!visit(item, path)) return false;
            const std::uint32_t c = item.set.firstCluster;
            if (!item.set.IsFolder() || !geometry_.InHeap(c)) return true;
            const bool deleted = item.set.deleted || p.ref.deleted;
            if (deleted) {
                // A deleted folder whose first cluster is claimed again holds
                // whatever claimed it, listed where that lives.
                if (!rules.intoDeletedFolders || liveWalked.count(c) || (bitmap && bitmap->Claimed(c)) ||
                    !deletedWalked.insert(c).second)
                    return true;
            } else if (!liveWalked.insert(c).second) {
                return true;  // met before: a loop, or two sets naming one folder
            }
            ExfatFolderRef ref = FolderOf(item.set);
            // FolderOf knows only the set's own mark; this adds what the parent passes down, so
            // everything beneath a deleted folder is listed under the strict rules.
            ref.deleted = deleted;
            folders.push_back({item.set.name, p.folder});
            found.push_back({ref, folders.size() - 1});
            return true;
        });
        if (!listed) return false;
        // List can return true although a stop was asked for, for instance when there was no
        // extent to scan, so the query is put once more.
        if (rules.stopped && rules.stopped()) return false;
        // The first subfolder is entered next.
        pending.insert(pending.end(), found.rbegin(), found.rend());
    }
    return true;
}

// Tries the sources in order of trust: the entry's own "no FAT chain" flag, the chosen mode, the
// FAT chain, and for a deleted file whose chain fails, the bitmap. Consecutive clusters are the
// last resort. The extents are meant to cover dataLength, while clustersNeeded covers
// validDataLength: with 4 KiB clusters, lengths of 100000 and 5000 give 25 allocated and 2 needed.
ExfatLayout ExfatVolume::Layout(const ExfatEntrySet& set, ExfatChainMode mode, const ExfatStopQuery& stopped) {
    const ExfatGeometry& g = geometry_;
    ExfatLayout l;
    l.dataLength = set.dataLength;
    l.validDataLength = std::min(set.validDataLength, set.dataLength);
    l.clustersNeeded = g.ClustersFor(l.validDataLength);
    const std::uint64_t allocated = g.ClustersFor(l.dataLength);
    // An empty file has no extents and needs no cluster, so Whole() holds for it.
    if (allocated == 0) return l;
    auto contiguous = [&](ExfatLayout::Kind kind) {
        l.kind = kind;
        l.extents = ContiguousExtents(set.firstCluster, allocated, HeapClusters());
        return l;
    };
    if (set.NoFatChain()) return contiguous(ExfatLayout::Kind::Contiguous);
    if (mode == ExfatChainMode::Contiguous) return contiguous(ExfatLayout::Kind::AssumedContiguous);
    const unsigned copy = mode == ExfatChainMode::Auto ? g.activeFat : mode == ExfatChainMode::FirstFat ? 0 : 1;
    // Asking for the second FAT of a volume that has one ends here, before Fat could be called for
    // a copy that does not exist.
    if (copy >= g.fatCount) return contiguous(ExfatLayout::Kind::AssumedContiguous);

    ExfatChainRules rules;
    // A deleted file's chain must end exactly where its length does: a link
    // past it means the clusters went on to another file.
    rules.maxClusters = set.deleted ? allocated + 1 : allocated;
    rules.stopped = stopped;
    ExfatChain chain = FollowExfatChain(Fat(copy), set.firstCluster, HeapClusters(), rules);
    l.chainEnd = chain.end;
    // Take a file of 3 clusters whose chain runs on to 5. Live, it is followed for 3, ends at the
    // limit and is accepted. Deleted, it may be followed for 4, which is not 3, and is refused.
    const bool whole = chain.clusters == allocated &&
                       (set.deleted ? chain.end == ExfatChainEnd::EndMark
                                    : chain.end == ExfatChainEnd::Limit || chain.end == ExfatChainEnd::EndMark);
    if (!whole) {
        // The bitmap is asked for deleted files only. LoadMeta itself comes through here for the
        // bitmap's own clusters, and those must be found without it.
        const ExfatAllocationBitmap* bitmap = set.deleted ? Bitmap() : nullptr;
        // A claimed first cluster means there is no free starting point to collect clusters from,
        // so the plain consecutive guess is given instead.
        if (!bitmap || bitmap->Claimed(set.firstCluster)) return contiguous(ExfatLayout::Kind::AssumedContiguous);
        l.kind = ExfatLayout::Kind::FreeFromFirst;
        l.extents = bitmap->FreeExtentsFrom(set.firstCluster, allocated);
        // Clusters past the disk's end are missing, not read.
        const std::uint64_t end = std::uint64_t(HeapClusters()) + 2;
        while (!l.extents.empty() && l.extents.back().first >= end) l.extents.pop_back();
        if (!l.extents.empty() && l.extents.back().first + std::uint64_t(l.extents.back().count) > end)
            l.extents.back().count = static_cast<std::uint32_t>(end - l.extents.back().first);
        return l;
    }
    l.kind = ExfatLayout::Kind::Chain;
    l.extents = std::move(chain.extents);
    return l;
}

// Each round serves the longest run that one extent, the valid length, the request and the piece
// limit allow. Sectors that fail are delivered as zeros and counted as unreadable; running out of
// extents ends the read with the rest counted as missing.
ExfatReadOutcome ExfatVolume::Read(const ExfatLayout& layout, std::uint64_t offset, std::span<std::uint8_t> out) {
    ExfatReadOutcome r;
    if (offset >= layout.dataLength) return r;
    const std::uint64_t n = std::min<std::uint64_t>(out.size(), layout.dataLength - offset);
    const std::uint64_t cb = geometry_.ClusterBytes();
    const unsigned shift = geometry_.sectorShift + geometry_.clusterShift;
    std::vector<std::uint8_t> bounce;

    // The extent holding the file's cluster index ci, walked forward from the start.
    std::size_t ext = 0;
    std::uint64_t extFirstIndex = 0;
    while (r.bytes < n) {
        const std::uint64_t pos = offset + r.bytes;
        std::uint8_t* dst = out.data() + r.bytes;
        // Positions only grow, so once past the valid length all the rest is zeros. They count as
        // delivered and need no extent.
        if (pos >= layout.validDataLength) {
            std::memset(dst, 0, static_cast<std::size_t>(n - r.bytes));
            r.bytes = n;
            break;
        }
        const std::uint64_t ci = pos >> shift;
        // With extents of 3 and 5 clusters, index 4 passes the first: extFirstIndex becomes 3, and
        // the cluster is number 1, counted from 0, of the second extent. The position is kept
        // between rounds but starts over with each call.
        while (ext < layout.extents.size() && ci - extFirstIndex >= layout.extents[ext].count) {
            extFirstIndex += layout.extents[ext].count;
            ++ext;
        }
        if (ext == layout.extents.size()) {
            r.missing = n - r.bytes;
            break;
        }
        const ExfatExtent& e = layout.extents[ext];
        const std::uint64_t inExtent = ci - extFirstIndex;
        // The mask works because a cluster's size is a power of two.
        const std::uint64_t inCluster = pos & (cb - 1);
        // Bytes from here to the end of the extent: in cluster 1 of 5, at byte 100 of 4096, that
        // is 4 * 4096 - 100 = 16284.
        const std::uint64_t runBytes = (e.count - inExtent) * cb - inCluster;
        const std::uint64_t take = std::min({runBytes, layout.validDataLength - pos, n - r.bytes});
        const std::uint64_t diskByte = geometry_.ClusterLba(static_cast<std::uint32_t>(e.first + inExtent)) * 512 +
                                       inCluster;
        const std::uint64_t lba = diskByte / 512;
        const std::uint64_t head = diskByte % 512;
        // Pieces of at most 4 MiB keep one read's buffer bounded.
        const std::uint64_t piece = std::min<std::uint64_t>(take, (std::uint64_t(4) << 20) - head);
        const std::uint32_t sectors = static_cast<std::uint32_t>((head + piece + 511) / 512);
        // The reader writes whole sectors, so it may write straight to the caller's memory only
        // when the piece starts and ends on sector bounds. Otherwise the bounce buffer takes them:
        // 1000 bytes from byte 100 of a sector need 3 sectors, 1536 bytes, which could overrun
        // `dst`.
        if (head == 0 && piece % 512 == 0) {
            r.unreadable += ReadSectorsPatiently(read_, lba, sectors, dst, 0);
        } else {
            bounce.resize(std::size_t(sectors) * 512);
            // A lost sector counts 512 bytes, but perhaps only a few of them were asked for; the
            // cap keeps the count within what is delivered.
            r.unreadable += std::min(ReadSectorsPatiently(read_, lba, sectors, bounce.data(), 0), piece);
            std::memcpy(dst, bounce.data() + head, static_cast<std::size_t>(piece));
        }
        r.bytes += piece;
    }
    return r;
}

ExfatReadOutcome ExfatVolume::Copy(const ExfatLayout& layout, const ExfatByteSink& sink,
                                   const ExfatStopQuery& stopped) {
    ExfatReadOutcome total;
    std::vector<std::uint8_t> buf(kCopyPiece);
    for (std::uint64_t at = 0; at < layout.dataLength;) {
        if (stopped && stopped()) {
            total.stopped = true;
            break;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), layout.dataLength - at));
        const ExfatReadOutcome r = Read(layout, at, std::span(buf.data(), want));
        total.unreadable += r.unreadable;
        if (r.bytes && !sink(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(r.bytes)))) {
            // A piece the sink refused is still included in the byte count.
            total.bytes += r.bytes;
            total.stopped = true;
            break;
        }
        total.bytes += r.bytes;
        at += r.bytes;
        if (r.missing) {
            // Read reports what this piece lacks; the total is everything from here to the end of
            // the data, since later pieces would find no extent either.
            total.missing = layout.dataLength - at;
            break;
        }
    }
    return total;
}

// A live file is called whole without looking at the bitmap; its layout is computed only for the
// cluster count. For a deleted one the assessment gets a null bitmap when the volume has none that
// could be read.
ExfatRecoverabilityState ExfatVolume::Recoverability(const ExfatEntrySet& set, ExfatChainMode mode) {
    const ExfatLayout l = Layout(set, mode);
    if (!set.deleted) {
        ExfatRecoverabilityState s;
        s.state = ExfatRecoverability::Whole;
        s.clusters = l.clustersNeeded;
        return s;
    }
    return AssessExfatRecoverability(l.extents, l.clustersNeeded, Bitmap());
}

// All or nothing: `out` is left empty when any byte is missing or unreadable. Zeros standing in
// for a bad sector would otherwise pass as free clusters in the bitmap or as mappings in the
// up-case table.
ExfatExtents ExfatVolume::ReadMetaStream(std::uint32_t first, std::uint64_t length, std::vector<std::uint8_t>& out) {
    ExfatEntrySet set;
    set.firstCluster = first;
    set.dataLength = set.validDataLength = length;
    // Bitmap and up-case table are chained through the FAT; a damaged FAT
    // leaves the assumption that they lie in order, as formatting puts them.
    ExfatLayout l = Layout(set, ExfatChainMode::Auto);
    // Grown piece by piece, so that a hostile length costs only what can be read.
    out.clear();
    std::vector<std::uint8_t> piece(kCopyPiece);
    while (out.size() < length) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length - out.size()));
        const ExfatReadOutcome r = Read(l, out.size(), std::span(piece.data(), want));
        if (r.bytes != want || r.unreadable) {
            out.clear();
            break;
        }
        out.insert(out.end(), piece.begin(), piece.begin() + std::ptrdiff_t(want));
    }
    return l.extents;
}

void ExfatVolume::LoadMeta() {
    if (meta_->loaded) return;
    // Set before any reading, so that a root or stream that fails is not read again at every later
    // call.
    meta_->loaded = true;
    std::optional<ExfatBitmapEntry> bitmapEntry;
    std::optional<ExfatUpcaseEntry> upcaseEntry;
    ExfatListRules rules;
    rules.sets.takeDeleted = false;
    EntryScanner scanner(read_, geometry_, rules, scanned_);
    ExfatFolderRef root = Root();
    if (geometry_.InHeap(root.firstCluster))
        scanner.Scan(
            FolderExtents(root, rules), rules.maxDirectoryBytes, [](const ExfatEntrySet&, ExfatEntryPlace) { return true; },
            [&](const LeView& v, std::size_t at) {
                if (auto b = DecodeExfatBitmapEntry(v, at)) {
                    // The first bitmap entry is taken for want of a better one, and one that
                    // belongs to the active FAT replaces it. With the second FAT active, an entry
                    // for the first is kept just until the second's turns up.
                    if (!bitmapEntry || b->second == bool(geometry_.activeFat)) bitmapEntry = b;
                } else if (auto u = DecodeExfatUpcaseEntry(v, at)) {
                    if (!upcaseEntry) upcaseEntry = u;
                } else if (auto label = DecodeExfatLabelEntry(v, at)) {
                    if (meta_->label.empty()) meta_->label = *label;
                }
            });
    // One bit per cluster, rounded up: 1001 clusters need 126 bytes. A shorter stream could not
    // answer for every cluster and is passed over; of a longer one, only these bytes are read.
    const std::uint64_t bitmapBytes = (std::uint64_t(geometry_.clusterCount) + 7) / 8;
    if (bitmapEntry && bitmapEntry->dataLength >= bitmapBytes) {
        std::vector<std::uint8_t> bits;
        ReadMetaStream(bitmapEntry->firstCluster, bitmapBytes, bits);
        if (!bits.empty()) meta_->bitmap.emplace(std::move(bits), geometry_.clusterCount);
    }
    // The recorded length is bounded before anything is read for it.
    if (upcaseEntry && upcaseEntry->dataLength > 0 && upcaseEntry->dataLength <= kExfatMaxUpcaseBytes) {
        std::vector<std::uint8_t> table;
        ReadMetaStream(upcaseEntry->firstCluster, upcaseEntry->dataLength, table);
        // A table that fails its checksum is dropped, and the default one stays in use with
        // upcaseHolds false.
        if (!table.empty() && ExfatUpcaseChecksum(table) == upcaseEntry->tableChecksum) {
            *meta_->upcase = ExfatUpcaseTable::Decode(table);
            meta_->upcaseHolds = true;
        }
    }
}

const std::string& ExfatVolume::Label() {
    LoadMeta();
    return meta_->label;
}

// Null when there is no usable bitmap. The pointer refers to the volume's own data and must not be
// used after the volume is gone.
const ExfatAllocationBitmap* ExfatVolume::Bitmap() {
    LoadMeta();
    return meta_->bitmap ? &*meta_->bitmap : nullptr;
}

// Gives a table in every case, the default one if need be; ask UpcaseHolds whether it came from
// the disk.
const ExfatUpcaseTable& ExfatVolume::Upcase() {
    LoadMeta();
    return *meta_->upcase;
}

bool ExfatVolume::UpcaseHolds() {
    LoadMeta();
    return meta_->upcaseHolds;
}

}  // namespace salvora
