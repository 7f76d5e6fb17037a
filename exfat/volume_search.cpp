#include "exfat/volume_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace salvora {

namespace {

// Every n-th element, at most `most` of them.
template <typename T>
std::vector<T> Strided(const std::vector<T>& all, std::size_t most) {
    if (all.size() <= most || most == 0) return all;
    std::vector<T> out;
    out.reserve(most);
    for (std::size_t i = 0; i < most; ++i) out.push_back(all[i * all.size() / most]);
    return out;
}

// What a type byte is to ExfatSectorMayScore, in one lookup: in the low
// byte, what it opens and whether it is bad wherever it stands; in the high
// byte, the openers it may follow.
constexpr std::uint16_t kOpensFile = 1, kOpensDeletedFile = 2, kOpensVolumeEntry = 4, kAlwaysBad = 8;
constexpr std::uint16_t kFileOpeners = kOpensFile | kOpensDeletedFile;
constexpr int kFollowsShift = 8;

constexpr std::array<std::uint16_t, 256> kTypeClass = [] {
    std::array<std::uint16_t, 256> t{};
    t[kExfatFileEntry] = kOpensFile;
    t[kExfatFileEntry & ~kExfatInUse] = kOpensDeletedFile;
    t[kExfatBitmapEntry] = t[kExfatUpcaseEntry] = kOpensVolumeEntry;
    for (unsigned n = 0; n < 256; ++n) {
        const auto b = static_cast<std::uint8_t>(n);
        // A critical primary entry the scoring knows no use for: outside a
        // set it is a bad entry, and it ends a cut set or the zeros after an
        // end mark, since it is neither secondary nor zero.
        if (b != 0 && !(b & (kExfatSecondary | kExfatBenign)) &&
            (b & ~kExfatInUse) != (kExfatFileEntry & ~kExfatInUse) && b != kExfatBitmapEntry &&
            b != kExfatUpcaseEntry && (b & ~kExfatInUse) != (kExfatLabelEntry & ~kExfatInUse))
            t[n] = kAlwaysBad;
        // What may follow a volume entry in a root.
        if (b == kExfatEndOfDirectory || b == kExfatBitmapEntry || b == kExfatUpcaseEntry || b == kExfatLabelEntry ||
            b == (kExfatLabelEntry & ~kExfatInUse) || b == kExfatFileEntry || b == (kExfatFileEntry & ~kExfatInUse) ||
            b == kExfatGuidEntry || ((b & kExfatBenign) && !(b & kExfatSecondary)))
            t[n] |= kOpensVolumeEntry << kFollowsShift;
    }
    t[kExfatStreamEntry] |= kOpensFile << kFollowsShift;
    t[kExfatStreamEntry & ~kExfatInUse] |= kOpensDeletedFile << kFollowsShift;
    return t;
}();

}  // namespace

bool ExfatSectorMayScore(std::span<const std::uint8_t, 512> sector) {
    // A set decodes only from a file entry followed by its stream extension.
    // Without one, only a root can score, whose every entry is sound: a volume
    // entry followed by what may follow it in a root, or one that is the last
    // entry, and no entry that is bad wherever it stands.
    unsigned seen = kTypeClass[sector[0]];
    unsigned opens = seen & 0xFF, pairs = 0;
#pragma GCC unroll 16
    for (std::size_t at = kExfatEntryBytes; at < sector.size(); at += kExfatEntryBytes) {
        const unsigned c = kTypeClass[sector[at]];
        pairs |= opens & (c >> kFollowsShift);
        seen |= c;
        opens = c & 0xFF;
    }
    return (pairs & kFileOpeners) != 0 || (((pairs | opens) & ~kAlwaysBad) != 0 && !(seen & kAlwaysBad));
}

ExfatDirectoryScore ScoreExfatDirectory(std::span<const std::uint8_t> bytes,
                                        const std::function<void(const ExfatEntrySet&, std::size_t)>& found) {
    ExfatDirectoryScore s;
    const LeView v(bytes);
    ExfatSetRules rules;
    rules.deletedNeedChecksum = true;
    std::size_t p = 0;
    const std::size_t n = bytes.size() / kExfatEntryBytes * kExfatEntryBytes;
    while (p < n && bytes[p] != 0 && (bytes[p] & kExfatSecondary)) {
        ++s.carried;
        p += kExfatEntryBytes;
    }
    while (p < n) {
        const std::uint8_t type = bytes[p];
        if (type == kExfatEndOfDirectory) {
            s.endMark = true;
            for (std::size_t q = p; q < n; q += kExfatEntryBytes)
                if (std::any_of(bytes.begin() + std::ptrdiff_t(q), bytes.begin() + std::ptrdiff_t(q + kExfatEntryBytes),
                                [](std::uint8_t b) { return b != 0; }))
                    ++s.badEntries;
            break;
        }
        if ((type & ~kExfatInUse) == (kExfatFileEntry & ~kExfatInUse)) {
            ExfatSetFault fault = ExfatSetFault::None;
            if (auto set = DecodeExfatEntrySet(v, p, rules, &fault)) {
                ++(set->deleted ? s.deletedSets : s.liveSets);
                if (found) found(*set, p);
                p += set->entryCount * kExfatEntryBytes;
                continue;
            }
            if (fault == ExfatSetFault::Truncated) {
                // A set cut by the end of the bytes must hold together as far
                // as it goes (its stream extension, then further secondary
                // entries, deleted alike): random bytes seldom do, and a
                // cluster of them must not pass for a directory.
                const std::uint8_t inUse = type & kExfatInUse;
                bool holds = true;
                for (std::size_t q = p + kExfatEntryBytes; q < n && holds; q += kExfatEntryBytes) {
                    const std::uint8_t t = bytes[q];
                    holds = (t & kExfatInUse) == inUse && (t & kExfatSecondary) &&
                            (q != p + kExfatEntryBytes || (t & ~kExfatInUse) == (kExfatStreamEntry & ~kExfatInUse));
                }
                ++(holds ? s.cut : s.badEntries);
                break;
            }
            ++s.badEntries;
        } else if (type == kExfatBitmapEntry || type == kExfatUpcaseEntry) {
            ++s.volumeEntries;
        } else if (type == kExfatLabelEntry || type == (kExfatLabelEntry & ~kExfatInUse) ||
                   ((type & kExfatBenign) && !(type & kExfatSecondary))) {
            ++s.otherEntries;  // label (0x83, or 0x03 once removed), GUID, padding, vendor primaries
        } else {
            ++s.badEntries;
        }
        p += kExfatEntryBytes;
    }
    return s;
}

std::optional<ExfatVolumeCandidate> LocateExfatVolume(const ExfatSectorReader& read, std::uint64_t lba,
                                                      const ExfatBootRules& rules) {
    std::uint8_t sector[512] = {};
    if (!read(lba, 1, sector)) return std::nullopt;
    const auto boot = DecodeExfatBootSector(LeView(sector, sizeof sector), rules);
    if (!boot) return std::nullopt;
    const ExfatStartCandidates starts = ExfatVolumeStarts(*boot, lba);

    auto rootHolds = [&](std::uint64_t start) {
        const ExfatGeometry g = ExfatGeometryOf(*boot, start);
        if (!g.InHeap(g.rootCluster)) return false;
        std::vector<std::uint8_t> head(std::min<std::uint64_t>(g.ClusterBytes(), 4096));
        if (!read(g.ClusterLba(g.rootCluster), static_cast<std::uint32_t>(head.size() / 512), head.data())) return false;
        return ScoreExfatDirectory(head).LooksLikeRoot();
    };
    auto fatStartsAt = [&](std::uint64_t start) {
        std::uint8_t fat[512] = {};
        return read(ExfatGeometryOf(*boot, start).fatStart, 1, fat) && IsExfatFatStart(fat);
    };
    auto sameSectorAt = [&](std::uint64_t at) {
        std::uint8_t other[512] = {};
        return read(at, 1, other) && std::memcmp(other, sector, sizeof sector) == 0;
    };

    ExfatVolumeCandidate c;
    c.boot = *boot;
    const std::uint64_t region = std::uint64_t(kExfatBootRegionSectors) << (boot->bytesPerSectorShift - 9);
    if (rootHolds(starts.asMain)) {
        c.rootConfirmed = true;
    } else if (starts.asBackup && rootHolds(*starts.asBackup)) {
        c.rootConfirmed = c.fromBackup = true;
    } else if (fatStartsAt(starts.asMain)) {
    } else if (starts.asBackup && fatStartsAt(*starts.asBackup)) {
        c.fromBackup = true;
    } else if (!sameSectorAt(lba + region) && starts.asBackup && sameSectorAt(*starts.asBackup)) {
        c.fromBackup = true;
    }
    c.geometry = ExfatGeometryOf(*boot, c.fromBackup ? *starts.asBackup : starts.asMain);
    c.checksumHolds = ExfatRegionChecksumHoldsAt(read, lba, boot->bytesPerSectorShift);
    return c;
}

std::optional<ExfatHeapGuess> InferExfatHeap(std::span<const std::uint32_t> folderClusters,
                                             std::span<const std::uint32_t> fileClusters,
                                             std::span<const std::uint64_t> directorySectors,
                                             const ExfatHeapRules& rules) {
    auto clusters = [](std::span<const std::uint32_t> from) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t c : from)
            if (c >= 2) out.push_back(c);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    const std::vector<std::uint32_t> folders = clusters(folderClusters), files = clusters(fileClusters);
    std::vector<std::uint64_t> dirs(directorySectors.begin(), directorySectors.end());
    std::sort(dirs.begin(), dirs.end());
    dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
    if (folders.empty() || dirs.empty()) return std::nullopt;
    const auto sampleFolders = Strided(folders, rules.maxFolders);
    const auto sampleDirs = Strided(dirs, rules.maxSectors);

    auto hits = [&](const std::vector<std::uint32_t>& list, std::uint64_t heap, std::uint64_t spc) {
        std::size_t n = 0;
        for (std::uint32_t c : list) n += std::binary_search(dirs.begin(), dirs.end(), heap + (c - 2) * spc);
        return n;
    };
    auto votesFor = [&](std::uint64_t heap, std::uint64_t spc) {
        const std::size_t yes = hits(folders, heap, spc), no = hits(files, heap, spc);
        return yes > no ? yes - no : 0;
    };
    ExfatHeapGuess best;
    for (std::uint64_t spc = std::max<std::uint32_t>(rules.minClusterSectors, 1); spc <= rules.maxClusterSectors;
         spc *= 2) {
        // Each pair of a folder and a directory sector names one heap start;
        // the true one is named by many pairs.
        std::unordered_map<std::uint64_t, std::uint32_t> named;
        for (std::uint32_t c : sampleFolders) {
            const std::uint64_t off = (c - 2) * spc;
            for (std::uint64_t x : sampleDirs)
                if (x >= off) ++named[x - off];
        }
        std::vector<std::pair<std::uint32_t, std::uint64_t>> top;
        for (const auto& [heap, n] : named) top.push_back({n, heap});
        const std::size_t keep = std::min<std::size_t>(top.size(), 4);
        std::partial_sort(top.begin(), top.begin() + std::ptrdiff_t(keep), top.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
        for (std::size_t i = 0; i < keep; ++i) {
            const std::size_t votes = votesFor(top[i].second, spc);
            if (votes > best.votes) best = {top[i].second, static_cast<std::uint32_t>(spc), votes};
        }
    }
    if (best.votes < rules.minVotes) return std::nullopt;
    return best;
}

}  // namespace salvora
