#include "save/save_engine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/le_view.h"
#include "base/text.h"
#include "disk/read_ahead.h"
#include "disk/sector_reader.h"
#include "fat/cluster_chain.h"
#include "ntfs/attribute_list.h"
#include "ntfs/lznt1.h"
#include "ntfs/mft_run_list.h"
#include "ntfs/mft_record.h"
#include "save/save_prompts.h"
#include "session/session.h"

namespace salvora {

namespace {

// The folder below which every path component came from the disk: the
// destination of a run, the temporary folder outside one.
const std::string& WriteRoot(Session& session, bool inRun) {
    return inRun ? session.save.SaveDestination : session.state.TempFolder;
}

bool DestinationExists(Session& session, const std::string& path, bool inRun) {
    return salvora::DestinationExists(WriteRoot(session, inRun), path);
}

// Creates the destination; on failure the write-error handling decides
// between skipping the file and stopping the run.
Fd CreateOrReport(Session& session, const std::string& path, bool inRun) {
    Fd fd = CreateDestination(session, WriteRoot(session, inRun), path);
    if (fd.fd < 0) ReportWriteError(session);
    return fd;
}

// Closes the file; a write that failed on the way (a full disk) is reported
// as the creation failure is, never passed off as a saved file.
void Finish(Session& session, DestFile& out) {
    if (!out.Close()) ReportWriteError(session);
}

// ---------------------------------------------------------------- progress

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string MinSec(std::int64_t seconds) {
    return std::to_string(seconds / 60) + " Min " + std::to_string(seconds % 60) + " Sec";
}

// The file line of the Saving dialog when a file is taken.
void ShowFileTaken(Session& session, const std::string& destPath, const std::string& displayName) {
    SaveProgress& p = session.save.Progress;
    WindowOps& w = session.window;
    w.SetText(savectl::kFilesCount, Dec(p.filesSaved) + " / " + Dec(p.filesToSave));
    w.SetText(savectl::kFilePath, destPath);
    w.SetText(savectl::kFileName, displayName);
}

// The entry checks of a file in a save run; false when it is not to be saved.
bool EntryChecks(Session& session, std::string& destPath, const std::string& displayName, bool isDeleted,
                 [[maybe_unused]] bool ntfs) {
    SaveState& save = session.save;
    const int deletedMode = save.Options.DeletedMode;
    if (deletedMode == kExcludeDeleted && isDeleted) return false;
    if (deletedMode == kDeletedOnly && !isDeleted) return false;
    if (DestinationExists(session, destPath, true)) {
        const int answer = save.ReplaceAnswer;
        if (answer == ReplaceSkipAll) return false;
        if (answer == ReplaceRenameAll) {
            // The first free number, so a third file of the same name never
            // replaces the second one's copy.
            const std::size_t slash = destPath.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : destPath.substr(0, slash + 1);
            const std::string leaf = slash == std::string::npos ? destPath : destPath.substr(slash + 1);
            std::string renamed;
            for (unsigned n = 2;; ++n) {
                renamed = folder + NumberedName(leaf, n);
                if (!DestinationExists(session, renamed, true) || n == 0xFFFFFFFFu) break;
            }
            destPath = renamed;
        } else if (answer != ReplaceOverwriteAll) {
            if (!ConfirmReplace(session, destPath)) return false;
        }
    }
    ++save.Progress.filesSaved;
    ShowFileTaken(session, destPath, displayName);
    return true;
}

// One chunk of sectors; an unreadable part reads as zeros, never as what the
// buffer held for an earlier chunk.
void ReadChunk(Session& session, std::uint64_t lba, std::uint32_t sectors, std::uint8_t* buf) {
    std::memset(buf, 0, std::size_t(sectors) * 512);
    ReadSectors(session, lba, sectors, buf);
}

// One past the last sector a file may be read from: the end of the scanned
// range, and never past the end of the disk; 0 when neither is known. A size
// field of a damaged entry must not turn into gigabytes read past the end.
std::uint64_t VolumeEndSector(Session& session) {
    std::uint64_t end = CurrentDiskSectors(session);
    const PartitionSelection& sel = session.state.Selection;
    if (sel.EndSector > 0 && (end == 0 || sel.EndSector < end)) end = sel.EndSector + 1;
    return end;
}

// A file cut short of its directory size: counted for the run's note.
void NoteShortFile(Session& session, const std::string& displayName, std::uint64_t saved, std::uint64_t size,
                   bool inRun) {
    if (!inRun) return;
    SaveProgress& p = session.save.Progress;
    if (p.filesShort++ == 0) {
        p.firstShortName = displayName;
        p.firstShortSaved = saved;
        p.firstShortSize = size;
    }
}

bool StopFile(SaveProgress& p) {
    if (p.SkipRequested || p.AbortRequested) {
        p.SkipRequested = 0;
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- progress

void UpdateSaveProgress(Session& session, std::uint64_t written, std::uint64_t size) {
    SaveProgress& p = session.save.Progress;
    SaveDisplay& d = session.save.Display;
    WindowOps& w = session.window;
    const auto mbSaved = static_cast<std::int64_t>(p.bytesSaved / 1024 / 1024);
    if (p.bytesToSave == 0) p.bytesToSave = 1;
    const auto mbToSave = static_cast<std::int64_t>(p.bytesToSave / 1024 / 1024);
    if (mbSaved != d.mbSaved) {
        d.mbSaved = mbSaved;
        w.SetText(savectl::kMbSaved, std::to_string(mbSaved) + " MB");
    }
    if (mbToSave != d.mbToSave) {
        d.mbToSave = mbToSave;
        w.SetText(savectl::kMbToSave, std::to_string(mbToSave) + " MB");
    }
    // bytesSaved counts whole chunks, so it may pass the total.
    const int percent = static_cast<int>(std::min<std::uint64_t>(100, p.bytesSaved / p.bytesToSave * 100 +
                                                                          p.bytesSaved % p.bytesToSave * 100 /
                                                                              p.bytesToSave));
    if (percent != d.percent) {
        d.percent = percent;
        w.SetProgress(savectl::kBar, percent);
        w.SetProgressText(savectl::kBar, std::to_string(percent) + "% Completed");
    }
    const std::int64_t elapsed = static_cast<std::int64_t>(std::time(nullptr)) - p.startTime;
    if (elapsed >= 1 && elapsed != d.elapsed) {
        const std::uint64_t rate = p.bytesSaved / static_cast<std::uint64_t>(elapsed);
        if (rate != 0) {
            d.elapsed = elapsed;
            const std::uint64_t left = p.bytesToSave > p.bytesSaved ? p.bytesToSave - p.bytesSaved : 0;
            w.SetText(savectl::kTimeRemaining, MinSec(static_cast<std::int64_t>(left / rate)));
            w.SetText(savectl::kTimeElapsed, MinSec(elapsed));
        }
    }
    // The current file's count moves every chunk: shown a few times a second
    // and when the file is complete.
    const std::int64_t now = SteadyMs();
    if (written >= size || d.currentAtMs < 0 || now - d.currentAtMs >= 100) {
        d.currentAtMs = now;
        w.SetText(savectl::kCurrentFile, Dec64(written) + " / " + Dec64(size));
    }
}

// ---------------------------------------------------------------- FAT

void BuildClusterChain(Session& session, const std::string& fsType, std::uint32_t firstCluster,
                       std::uint32_t fatStart, std::uint32_t expected, ClusterList& chain) {
    chain.Release();
    // The file's size bounds the links, which ends a circular chain too; no
    // SPF bound, and only 0 and the end values end a chain.
    FatChainRules rules;
    rules.width = FatWidthOf(fsType);
    rules.fatStart = fatStart;
    rules.maxLinks = expected;
    FollowFatChain(session, firstCluster, rules, chain);
}

void SaveFatFile(Session& session, std::string& destPath, const std::string& displayName, std::uint32_t size,
                 std::uint32_t firstCluster, bool inRun, bool isDeleted) {
    SaveProgress& p = session.save.Progress;
    p.SkipRequested = 0;
    if (inRun && !EntryChecks(session, destPath, displayName, isDeleted, false)) return;
    const FsParams v = session.state.VolumeParams;
    if (v.SPC == 0) return;  // no geometry: nothing can be read
    const std::uint64_t clusterBytes = std::uint64_t(v.SPC) * 512;
    const auto d = static_cast<std::uint32_t>((size + clusterBytes - 1) / clusterBytes);

    // Chain of this file only: Open on the window's thread may run beside a
    // save worker.
    ClusterList chain;
    auto tryFat = [&](std::uint32_t fatStart) {
        BuildClusterChain(session, v.FileSystem, firstCluster, fatStart, d, chain);
        if (chain.size() != d) chain.Release();
        return !chain.empty();
    };
    switch (session.save.Options.ChainMode) {
        case kChainAuto:
            if (!tryFat(v.firstFAT)) tryFat(v.secondFAT);
            break;
        case kChainFat1: tryFat(v.firstFAT); break;
        case kChainFat2: tryFat(v.secondFAT); break;
        default: break;
    }

    DestFile out(CreateOrReport(session, destPath, inRun));
    if (!out.Open()) return;

    const std::uint64_t chunkSectors = v.SPC >= kSaveChunkSectors ? kSaveChunkSectors : 1;
    const std::uint64_t volumeEnd = VolumeEndSector(session);
    std::array<std::uint8_t, kSaveChunkSectors * 512> buf{};
    // The chunk size only paces progress and stops; contiguous clusters are
    // fetched ahead in one request.
    SectorReadAhead reader(session);
    std::uint64_t runEnd = 0;  // one past the last cluster index of the contiguous run at i
    std::uint64_t written = 0;
    for (std::uint64_t i = 0;; ++i) {
        // Without a chain the clusters follow one another; the size bounds
        // the walk, and the volume's end bounds the size.
        const std::uint64_t cluster = chain.empty() ? std::uint64_t(firstCluster) + i : chain[i];
        const std::uint64_t s0 = v.Cluster0Start + std::uint64_t(v.SPC) * cluster;
        if (i >= runEnd) {
            runEnd = i + 1;
            if (chain.empty()) runEnd = UINT64_MAX;
            else
                while (runEnd < chain.size() && chain[runEnd] == chain[runEnd - 1] + 1) ++runEnd;
        }
        for (std::uint64_t k = 0; k < v.SPC; k += chunkSectors) {
            if (StopFile(p)) return Finish(session, out);
            if (volumeEnd != 0 && s0 + k >= volumeEnd) {
                NoteShortFile(session, displayName, written, size, inRun);
                return Finish(session, out);
            }
            const auto n = static_cast<std::uint32_t>(std::min(chunkSectors, v.SPC - k));
            const std::uint64_t chunk = std::uint64_t(n) * 512;
            // The file's sectors from here on: to the end of the run, of the
            // size and of the volume.
            const std::uint64_t runSectors =
                runEnd == UINT64_MAX ? UINT64_MAX : (runEnd - i) * v.SPC - k;
            const std::uint64_t sizeSectors = (size - written + 511) / 512;
            const std::uint64_t volumeSectors = volumeEnd != 0 ? volumeEnd - (s0 + k) : UINT64_MAX;
            reader.Read(s0 + k, n, buf.data(), std::min({runSectors, sizeSectors, volumeSectors}));
            const std::uint64_t remaining = size - written;
            if (remaining <= chunk) {
                out.Write(buf.data(), remaining);
                // Counted too, so a finished run reaches its total.
                p.bytesSaved += remaining;
                if (inRun) UpdateSaveProgress(session, size, size);
                return Finish(session, out);
            }
            out.Write(buf.data(), chunk);
            written += chunk;
            p.bytesSaved += chunk;
            if (inRun) UpdateSaveProgress(session, written, size);
        }
        if (!chain.empty() && i + 1 >= chain.size()) return Finish(session, out);
    }
}

// ---------------------------------------------------------------- NTFS

int DecodeFileRuns(std::span<const std::uint8_t> record, std::size_t attributePos, FileRunList& runs) {
    runs.clear();
    LeView view(record);
    const std::size_t end = record.size();
    if (attributePos >= end) return 0;
    const std::size_t pos = attributePos + view.u16(attributePos + 32);
    if (pos >= end) return 0;
    DecodeDataRuns(record.subspan(pos, end - pos), MappingPairRules{}, runs);
    return 1;
}

namespace {

// Bytes read from the disk at a time along one run.
constexpr std::uint64_t kReadSectors = 256;

// The destination side of one NTFS file: bytes up to the file's size, holes
// for zeros the disk does not store, the progress and Stop/Skip. Counts in
// bytesSaved exactly what the count pass put in bytesToSave.
class NtfsOutput {
public:
    NtfsOutput(Session& s, DestFile& out, std::uint64_t size, bool inRun, const std::string& displayName)
        : s_(s), p_(s.save.Progress), out_(out), size_(size), inRun_(inRun), displayName_(displayName),
          volumeEnd_(VolumeEndSector(s)) {}

    bool Done() const { return written_ >= size_; }
    std::uint64_t Written() const { return written_; }
    // A stored sector at or past the volume's end holds nothing of the file:
    // true, and the file is noted short, when `sector` lies there.
    bool PastVolume(std::uint64_t sector) {
        if (volumeEnd_ == 0 || sector < volumeEnd_) return false;
        Short();
        return true;
    }
    // Sectors from `sector` to the volume's end (all of them when it is unknown).
    std::uint64_t SectorsLeft(std::uint64_t sector) const {
        return volumeEnd_ == 0 ? UINT64_MAX : volumeEnd_ - sector;
    }
    // Ends the file: noted short when its runs gave less than its size.
    void End() {
        if (!stopped_ && !Done()) Short();
    }
    // False once the file is complete or Stop/Skip ends it.
    bool Data(const std::uint8_t* data, std::uint64_t n) { return Put(data, n); }
    bool Zeros(std::uint64_t n) { return Put(nullptr, n); }
    bool Stopped() {
        if (!StopFile(p_)) return false;
        stopped_ = true;
        return true;
    }

private:
    bool Put(const std::uint8_t* data, std::uint64_t n) {
        if (stopped_ || Done()) return false;
        n = std::min(n, size_ - written_);
        if (data)
            out_.Write(data, n);
        else
            out_.Skip(n);
        written_ += n;
        p_.bytesSaved += n;
        if (inRun_) UpdateSaveProgress(s_, written_, size_);
        return !Done();
    }

    void Short() {
        if (stopped_) return;
        stopped_ = true;
        NoteShortFile(s_, displayName_, written_, size_, inRun_);
    }

    Session& s_;
    SaveProgress& p_;
    DestFile& out_;
    std::uint64_t size_;
    bool inRun_;
    const std::string& displayName_;
    std::uint64_t volumeEnd_;
    std::uint64_t written_ = 0;
    bool stopped_ = false;
};

// Copies `clusters` clusters from `firstCluster` (a sparse run: zeros).
// Bytes at or past `initialized` in the stream read as zeros, as NTFS
// returns them.
bool CopyClusters(Session& session, NtfsOutput& o, const FileRun& run, std::uint64_t fromCluster,
                  std::uint64_t clusters, std::uint64_t initialized, std::vector<std::uint8_t>& buf) {
    const FsParams& v = session.state.VolumeParams;
    const std::uint64_t clusterBytes = std::uint64_t(v.SPC) * 512;
    if (run.sparse) return o.Zeros(clusters * clusterBytes);
    const std::uint64_t first = v.Cluster0Start + std::uint64_t(v.SPC) * (std::uint64_t(run.firstCluster) + fromCluster);
    const std::uint64_t sectors = clusters * v.SPC;
    for (std::uint64_t k = 0; k < sectors;) {
        if (o.Stopped()) return false;
        const std::uint64_t offset = o.Written();
        if (offset >= initialized) return o.Zeros((sectors - k) * 512);
        if (o.PastVolume(first + k)) return false;
        const std::uint32_t n = static_cast<std::uint32_t>(std::min({kReadSectors, sectors - k, o.SectorsLeft(first + k)}));
        buf.resize(std::size_t(n) * 512);
        ReadChunk(session, first + k, n, buf.data());
        const std::uint64_t valid = std::min<std::uint64_t>(buf.size(), initialized - offset);
        if (!o.Data(buf.data(), valid)) return false;
        if (valid < buf.size() && !o.Zeros(buf.size() - valid)) return false;
        k += n;
    }
    return true;
}

bool WritePlainRuns(Session& session, NtfsOutput& o, const FileRunList& runs, std::uint64_t initialized) {
    std::vector<std::uint8_t> buf;
    for (const FileRun& run : runs)
        if (!CopyClusters(session, o, run, 0, run.length, initialized, buf)) return false;
    return true;
}

// A compressed stream, unit by unit: a unit whose clusters are all sparse
// is zeros, one with all its clusters stored is kept as it is, and one
// with fewer stored clusters holds LZNT1 chunks.
bool WriteCompressedRuns(Session& session, NtfsOutput& o, const FileRunList& runs, std::uint32_t unitClusters,
                         std::uint64_t initialized) {
    const FsParams& v = session.state.VolumeParams;
    const std::uint64_t clusterBytes = std::uint64_t(v.SPC) * 512;
    std::vector<std::uint8_t> stored, unit(std::size_t(unitClusters) * clusterBytes), buf;
    std::size_t r = 0;       // run holding the next cluster
    std::uint64_t inRun = 0; // clusters of runs[r] already passed
    while (r < runs.size() && !o.Done()) {
        if (o.Stopped()) return false;
        // The unit's pieces: (run, first cluster in it, clusters).
        struct Piece {
            std::size_t run;
            std::uint64_t from, clusters;
        };
        std::vector<Piece> pieces;
        std::uint64_t need = unitClusters, storedClusters = 0;
        while (need > 0 && r < runs.size()) {
            const std::uint64_t take = std::min(need, runs[r].length - inRun);
            if (take > 0) {
                pieces.push_back({r, inRun, take});
                if (!runs[r].sparse) storedClusters += take;
            }
            need -= take;
            inRun += take;
            if (inRun >= runs[r].length) {
                ++r;
                inRun = 0;
            }
        }
        const std::uint64_t unitLength = std::uint64_t(unitClusters) - need;
        if (storedClusters == 0) {
            if (!o.Zeros(unitLength * clusterBytes)) return false;
        } else if (storedClusters == unitLength) {
            for (const Piece& p : pieces)
                if (!CopyClusters(session, o, runs[p.run], p.from, p.clusters, initialized, buf)) return false;
        } else {
            stored.clear();
            for (const Piece& p : pieces) {
                if (runs[p.run].sparse) continue;
                const std::uint64_t s0 =
                    v.Cluster0Start + std::uint64_t(v.SPC) * (std::uint64_t(runs[p.run].firstCluster) + p.from);
                if (o.PastVolume(s0)) return false;
                const std::size_t at = stored.size();
                stored.resize(at + p.clusters * clusterBytes);
                ReadChunk(session, s0, static_cast<std::uint32_t>(p.clusters * v.SPC), stored.data() + at);
            }
            std::fill(unit.begin(), unit.end(), std::uint8_t(0));
            DecompressLznt1(stored, unit);
            const std::uint64_t offset = o.Written();
            const std::uint64_t bytes = unitLength * clusterBytes;
            const std::uint64_t valid = offset >= initialized ? 0 : std::min(bytes, initialized - offset);
            if (!o.Data(unit.data(), valid)) return false;
            if (valid < bytes && !o.Zeros(bytes - valid)) return false;
        }
    }
    return true;
}

}  // namespace

void WriteFileRuns(Session& session, const std::string& destPath, const FileRunList& runs, std::uint64_t size,
                   bool inRun, const std::string& displayName) {
    DestFile out(CreateOrReport(session, destPath, inRun));
    if (!out.Open()) return;
    if (session.state.VolumeParams.SPC == 0) return Finish(session, out);
    NtfsOutput o(session, out, size, inRun, displayName);
    if (WritePlainRuns(session, o, runs, size)) o.End();
    Finish(session, out);
}

NtfsStream ReadNtfsStream(std::span<const std::uint8_t> record) {
    NtfsStream st;
    const DataAttribute data = LocateDataAttribute(record);
    if (!data.found || data.location == kDataNone) return st;
    const LeView rec(record);
    st.found = true;
    st.attribute = data.offset;
    if (data.location == kDataResident) {
        st.resident = true;
        st.size = rec.u32(data.offset + 16);
        const std::size_t at = data.offset + rec.u16(data.offset + 20);
        // A value reaching past the record is not a value.
        if (at + st.size > record.size()) {
            st.found = false;
            return st;
        }
        st.residentValue.assign(record.begin() + static_cast<std::ptrdiff_t>(at),
                                record.begin() + static_cast<std::ptrdiff_t>(at + st.size));
        return st;
    }
    const std::uint16_t flags = rec.u16(data.offset + 12);
    st.size = rec.u64(data.offset + 48);
    st.initialized = rec.u64(data.offset + 56);
    st.encrypted = (flags & kAttrFlagEncrypted) != 0;
    // NTFS compresses only with clusters of 4 KiB or less; a unit of 2^k
    // clusters, k as the attribute gives it (4 in practice).
    const std::uint8_t unitShift = rec.u8(data.offset + 34);
    if ((flags & kAttrFlagCompressionMask) != 0 && unitShift > 0 && unitShift <= 8) st.unitClusters = 1u << unitShift;
    DecodeFileRuns(record, data.offset, st.runs);
    return st;
}

namespace {

// The unnamed $DATA of a file whose attribute list spreads it over extension
// records: the part starting the attribute gives the sizes, every further
// part its runs, in cluster order. Records are found through the $MFT's run
// list, or among the extension records a professional sweep found.
NtfsStream ReadWholeStream(Session& session, std::span<const std::uint8_t> base, std::uint64_t baseSector) {
    NtfsStream st = ReadNtfsStream(base);
    const FsParams& v = session.state.VolumeParams;
    std::vector<AttributeListEntry> parts;
    for (const AttributeListEntry& e : ReadAttributeList(session, base, v.Cluster0Start, v.SPC))
        if (e.type == kAttrData && e.nameLength == 0) parts.push_back(e);
    if (parts.empty()) return st;
    // The record's own number (0 before NTFS 3.1, where it is not stored).
    const std::uint32_t self = OwnRecordNumber(base);
    // The run list must be this volume's. A professional search builds none:
    // there the extension records its sweep found stand in, known by number.
    const bool runList = session.ntfs.mftRuns.Count() != 0 && session.ntfs.volumeStart == v.Cluster0Start;
    if (!runList && self == 0) return st;
    std::stable_sort(parts.begin(), parts.end(),
                     [](const AttributeListEntry& a, const AttributeListEntry& b) { return a.lowestVcn < b.lowestVcn; });
    std::vector<std::uint32_t> seen;
    MftRecordBuffer record;
    for (const AttributeListEntry& e : parts) {
        if (seen.size() >= kMaxExtensionRecords) break;
        if (std::find(seen.begin(), seen.end(), e.record) != seen.end()) continue;
        seen.push_back(e.record);
        const std::uint64_t sector = runList ? MftSectorOf(session, e.record)
                                             : SweptExtensionSector(session.ntfs, self, e.record, baseSector);
        if (sector == 0 || sector == baseSector) continue;
        ReadMftRecord(session, sector, record);
        if (!HasSignature(record, "FILE") || (self != 0 && BaseRecordOf(record) != self)) continue;
        NtfsStream part = ReadNtfsStream(record);
        if (!part.found) continue;
        if (!st.found && e.lowestVcn == 0) {
            st = std::move(part);
        } else if (st.found && !st.resident && !part.resident) {
            st.runs.insert(st.runs.end(), part.runs.begin(), part.runs.end());
        }
    }
    return st;
}

}  // namespace

void SaveNtfsFile(Session& session, std::string& destPath, const std::string& displayName, std::uint64_t size,
                  std::uint64_t recordSector, bool inRun, bool isDeleted) {
    SaveProgress& p = session.save.Progress;
    p.SkipRequested = 0;
    if (inRun && !EntryChecks(session, destPath, displayName, isDeleted, true)) return;
    MftRecordBuffer record;
    ReadMftRecord(session, recordSector, record);
    const NtfsStream st = ReadWholeStream(session, record, recordSector);
    if (!st.found) return;
    // The record's own size: a row read from a recovery log keeps only 32 bits.
    (void)size;
    if (inRun) UpdateSaveProgress(session, 0, st.size);
    if (st.resident) {
        DestFile out(CreateOrReport(session, destPath, inRun));
        if (!out.Open()) return;
        NtfsOutput o(session, out, st.size, inRun, displayName);
        o.Data(st.residentValue.data(), st.size);
        if (inRun && st.size == 0) UpdateSaveProgress(session, 0, 0);
        return Finish(session, out);
    }
    if (st.runs.empty() && st.size > 0) return;
    DestFile out(CreateOrReport(session, destPath, inRun));
    if (!out.Open()) return;
    if (session.state.VolumeParams.SPC == 0) return Finish(session, out);
    NtfsOutput o(session, out, st.size, inRun, displayName);
    bool complete = false;
    if (st.encrypted) {
        // Unreadable without the owner's key: the bytes as stored, and the
        // user told which files they are.
        complete = WritePlainRuns(session, o, st.runs, st.initialized);
        if (inRun) session.save.EncryptedFiles.push_back(destPath);
    } else if (st.unitClusters != 0) {
        complete = WriteCompressedRuns(session, o, st.runs, st.unitClusters, st.initialized);
    } else {
        complete = WritePlainRuns(session, o, st.runs, st.initialized);
    }
    // The runs end before the size does.
    if (complete) o.End();
    Finish(session, out);
}

}  // namespace salvora
