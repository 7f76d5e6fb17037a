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
#include "exfat/session_volume.h"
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
// destination of a run; outside one, the folder of Open's copy (or the
// temporary folder).
const std::string& WriteRoot(Session& session, bool inRun) {
    if (inRun) return session.save.SaveDestination;
    return session.save.CopyFolder.empty() ? session.state.TempFolder : session.save.CopyFolder;
}

bool DestinationExists(Session& session, const std::string& path, bool inRun) {
    return salvora::DestinationExists(WriteRoot(session, inRun), path);
}

// Creates the destination (under its partial name); on failure the
// write-error handling decides between skipping the file and stopping the run.
PartialFile CreateOrReport(Session& session, const std::string& path, bool inRun, const CopyLimits* limits = nullptr) {
    PartialFile file = PartialFile::Create(session, WriteRoot(session, inRun), path);
    if (!file.Open() && !limits) ReportWriteError(session);
    return file;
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

// What one file came to, told to the run once it is settled: written whole,
// with sectors that could not be read, with bytes not found on the disk, cut
// by Stop or Skip, or not saved at all. Outside a run (Open) nobody is told.
class Outcome {
public:
    Outcome(Session& s, bool inRun, std::uint64_t expected, const CopyLimits* limits = nullptr)
        : s_(s), inRun_(inRun), limits_(limits) {
        // The subject is the save worker's; Open, outside a run, tells nobody.
        if (inRun) {
            const SaveSubject& subject = s.save.Subject;
            file_.source = subject.source;
            file_.location = subject.location;
            file_.deleted = subject.deleted;
        }
        file_.expected = expected;
    }
    Outcome(const Outcome&) = delete;
    Outcome& operator=(const Outcome&) = delete;
    ~Outcome() {
        if (!settled_) NotSaved("the copy was abandoned");
    }

    // The size the copy is measured against, when the record knows it better.
    void Expect(std::uint64_t size) { file_.expected = size; }
    SectorRanges& Unread() { return file_.unread; }
    std::uint64_t Written() const { return file_.written; }
    void Wrote(std::uint64_t n) { file_.written += n; }
    // Bytes of the file that are not on the disk; `why` is said once.
    void Missing(std::uint64_t offset, std::uint64_t length, const std::string& why) {
        if (length == 0) return;
        if (!file_.missing.empty() && file_.missing.back().offset + file_.missing.back().length == offset)
            file_.missing.back().length += length;
        else
            file_.missing.push_back({offset, length});
        if (std::find(why_.begin(), why_.end(), why) == why_.end()) why_.push_back(why);
    }

    void NotSaved(const std::string& why) {
        file_.written = 0;
        Settle(SavedStatus::NotSaved, why, "");
    }
    // The copy ends here and takes its name (or, on a failed write, is gone).
    void Finish(PartialFile& out) {
        if (!out.Commit()) {
            if (!limits_) ReportWriteError(s_);
            return NotSaved("writing the copy failed; is the destination full?");
        }
        Settle(file_.missing.empty() ? (file_.unread.empty() ? SavedStatus::Whole : SavedStatus::Unreadable)
                                     : SavedStatus::Short,
               "", out.FinalPath());
    }
    // Stop or Skip: what was written stays under its partial name.
    void Cut(PartialFile& out) {
        if (!out.Keep()) {
            if (!limits_) ReportWriteError(s_);
            return NotSaved("writing the copy failed; is the destination full?");
        }
        Settle(SavedStatus::Stopped, "stopped after " + Dec64(file_.written) + " of " + Dec64(file_.expected) + " bytes",
               out.PartialPath());
    }

private:
    void Settle(SavedStatus status, const std::string& why, const std::string& savedAs) {
        settled_ = true;
        file_.status = status;
        file_.savedAs = savedAs;
        std::string reason = why;
        for (const std::string& w : why_) reason += (reason.empty() ? "" : "; ") + w;
        if (!file_.unread.empty())
            reason += (reason.empty() ? "" : "; ") + Dec64(SectorCount(file_.unread)) +
                      " sectors could not be read and are zeros in the copy";
        file_.reason = std::move(reason);
        if (limits_ && limits_->outcome) *limits_->outcome = file_;
        if (!inRun_) return;
        ++s_.save.Tally.files[static_cast<std::size_t>(status)];
        if (s_.save.RunSink) s_.save.RunSink(file_);
        if (s_.save.OnFileSaved) s_.save.OnFileSaved(file_);
    }

    Session& s_;
    bool inRun_;
    const CopyLimits* limits_;
    SavedFile file_;
    std::vector<std::string> why_;
    bool settled_ = false;
};

// The path a Replace File Confirmation left for `original`, checked as any
// destination is: a bare name stays in the file's folder, and nothing may
// lie outside the destination or climb out of it. Empty when refused.
std::string CheckedReplacement(const std::string& root, const std::string& original, const std::string& chosen) {
    if (chosen.empty() || chosen.find('\0') != std::string::npos) return "";
    std::string path = chosen;
    if (path.find('/') == std::string::npos) {
        const std::size_t slash = original.rfind('/');
        path = (slash == std::string::npos ? std::string() : original.substr(0, slash + 1)) + path;
    }
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    if (r.empty() || path.size() <= r.size() + 1 || path.compare(0, r.size(), r) != 0 || (r != "/" && path[r.size()] != '/'))
        return "";
    if (path.back() == '/') return "";
    std::size_t at = r == "/" ? 1 : r.size() + 1;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(at, slash - at);
        if (part == "." || part == ".." || part.size() > kMaxComponentBytes) return "";
        at = slash + 1;
    }
    return path;
}

// The entry checks of a file in a save run; false when it is not to be saved.
bool EntryChecks(Session& session, std::string& destPath, const std::string& displayName, bool isDeleted,
                 [[maybe_unused]] bool ntfs, std::uint64_t size) {
    SaveState& save = session.save;
    const int deletedMode = save.Options.DeletedMode;
    if (deletedMode == kExcludeDeleted && isDeleted) return false;
    if (deletedMode == kDeletedOnly && !isDeleted) return false;
    auto skipped = [&] {
        Outcome(session, true, size).NotSaved("a file of that name was there already; skipped as answered");
        return false;
    };
    // A name the user typed into the prompt is checked like any other: an
    // existing file there is asked about in turn. Bounded, so a prompt that
    // keeps naming existing files ends in a skip.
    for (int asked = 0; DestinationExists(session, destPath, true); ++asked) {
        const int answer = save.ReplaceAnswer;
        if (answer == ReplaceSkipAll || asked >= 100) return skipped();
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
            break;
        }
        if (answer == ReplaceOverwriteAll) break;
        std::string chosen = destPath;
        if (!ConfirmReplace(session, chosen)) return skipped();
        const std::string checked = CheckedReplacement(save.SaveDestination, destPath, chosen);
        if (checked.empty()) {
            session.window.MessageBox(kReplacementOutsideDestination + chosen, kAppCaption, kErrorBox);
            if (save.ReplaceAnswer == ReplaceOverwriteAll || save.ReplaceAnswer == ReplaceRenameAll)
                save.ReplaceAnswer = ReplaceOverwrite;
            continue;
        }
        const bool overwrite = save.ReplaceAnswer == ReplaceOverwrite || save.ReplaceAnswer == ReplaceOverwriteAll;
        destPath = checked;
        if (overwrite) break;
    }
    ++save.Progress.filesSaved;
    ShowFileTaken(session, destPath, displayName);
    return true;
}

// One chunk of sectors; an unreadable part reads as zeros, never as what the
// buffer held for an earlier chunk, and is noted.
void ReadChunk(Session& session, std::uint64_t lba, std::uint32_t sectors, std::uint8_t* buf, SectorRanges& unread) {
    std::memset(buf, 0, std::size_t(sectors) * 512);
    ReadSectorsNoting(session, lba, sectors, buf, unread);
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

bool StopFile(SaveProgress& p) {
    if (p.SkipRequested || p.AbortRequested) {
        p.SkipRequested = 0;
        return true;
    }
    return false;
}

// A limited copy answers to its own flag and to the session's end, never to
// the save run's Stop and Skip.
bool StopCopy(Session& session, SaveProgress& p, const CopyLimits* limits) {
    if (!limits) return StopFile(p);
    return (limits->stop && limits->stop->load()) || session.EndRequested();
}

// The run's byte counter, which a limited copy leaves alone.
void CountBytes(SaveProgress& p, const CopyLimits* limits, std::uint64_t n) {
    if (!limits) p.bytesSaved += n;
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
                 std::uint32_t firstCluster, bool inRun, bool isDeleted, const CopyLimits* limits) {
    SaveProgress& p = session.save.Progress;
    if (!limits) p.SkipRequested = 0;
    if (inRun && !EntryChecks(session, destPath, displayName, isDeleted, false, size)) return;
    Outcome o(session, inRun, size, limits);
    const FsParams v = session.state.VolumeParams;
    if (v.SPC == 0) return o.NotSaved("the volume's cluster size is not known");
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
    // The chain is the whole file's; only the bytes taken are fewer.
    if (limits && limits->maxBytes < size) size = static_cast<std::uint32_t>(limits->maxBytes);

    PartialFile out = CreateOrReport(session, destPath, inRun, limits);
    if (!out.Open()) return o.NotSaved("the destination file could not be created");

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
            if (StopCopy(session, p, limits)) return o.Cut(out);
            if (volumeEnd != 0 && s0 + k >= volumeEnd) {
                o.Missing(written, size - written, "it reaches past the end of the volume");
                return o.Finish(out);
            }
            const auto n = static_cast<std::uint32_t>(std::min(chunkSectors, v.SPC - k));
            const std::uint64_t chunk = std::uint64_t(n) * 512;
            // The file's sectors from here on: to the end of the run, of the
            // size and of the volume.
            const std::uint64_t runSectors =
                runEnd == UINT64_MAX ? UINT64_MAX : (runEnd - i) * v.SPC - k;
            const std::uint64_t sizeSectors = (size - written + 511) / 512;
            const std::uint64_t volumeSectors = volumeEnd != 0 ? volumeEnd - (s0 + k) : UINT64_MAX;
            const std::uint64_t wanted = std::min<std::uint64_t>(n, sizeSectors);
            SectorRanges lost;
            reader.Read(s0 + k, n, buf.data(), std::min({runSectors, sizeSectors, volumeSectors}), &lost);
            // Only the sectors of the file count: the rest of its last cluster is not.
            for (const SectorRange& r : lost)
                if (r.first < s0 + k + wanted)
                    AppendSectors(o.Unread(), r.first, std::min(r.count, s0 + k + wanted - r.first));
            const std::uint64_t remaining = size - written;
            if (remaining <= chunk) {
                out.Out().Write(buf.data(), remaining);
                o.Wrote(remaining);
                // Counted too, so a finished run reaches its total.
                CountBytes(p, limits, remaining);
                if (inRun) UpdateSaveProgress(session, size, size);
                return o.Finish(out);
            }
            out.Out().Write(buf.data(), chunk);
            written += chunk;
            o.Wrote(chunk);
            CountBytes(p, limits, chunk);
            if (inRun) UpdateSaveProgress(session, written, size);
        }
        if (!chain.empty() && i + 1 >= chain.size()) {
            o.Missing(written, size - written, "its cluster chain ends early");
            return o.Finish(out);
        }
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
    NtfsOutput(Session& s, PartialFile& out, Outcome& o, std::uint64_t size, bool inRun,
               const CopyLimits* limits = nullptr)
        : s_(s), p_(s.save.Progress), out_(out), o_(o), size_(size), inRun_(inRun), limits_(limits),
          volumeEnd_(VolumeEndSector(s)) {}

    bool Done() const { return written_ >= size_; }
    std::uint64_t Written() const { return written_; }
    // A stored sector at or past the volume's end holds nothing of the file:
    // true, and the rest of the file is noted missing, when `sector` lies there.
    bool PastVolume(std::uint64_t sector) {
        if (volumeEnd_ == 0 || sector < volumeEnd_) return false;
        Short("it reaches past the end of the volume");
        return true;
    }
    // Sectors from `sector` to the volume's end (all of them when it is unknown).
    std::uint64_t SectorsLeft(std::uint64_t sector) const {
        return volumeEnd_ == 0 ? UINT64_MAX : volumeEnd_ - sector;
    }
    // Sectors of a read at `firstSector` that failed, the read going to the
    // file from the current offset: those within the file's size are noted.
    void Unread(const SectorRanges& lost, std::uint64_t firstSector) {
        for (const SectorRange& r : lost) {
            const std::uint64_t at = written_ + (r.first - firstSector) * 512;
            if (at >= size_) continue;
            AppendSectors(o_.Unread(), r.first, std::min(r.count, (size_ - at + 511) / 512));
        }
    }
    // The file's copy ends: taking its name, short when its runs gave less
    // than its size, or kept as a partial copy when Stop or Skip cut it.
    void End() {
        if (cut_) return o_.Cut(out_);
        if (!ended_ && !Done()) Short("its data runs end early");
        o_.Finish(out_);
    }
    // False once the file is complete or Stop/Skip ends it.
    bool Data(const std::uint8_t* data, std::uint64_t n) { return Put(data, n); }
    bool Zeros(std::uint64_t n) { return Put(nullptr, n); }
    bool Stopped() {
        if (!StopCopy(s_, p_, limits_)) return false;
        cut_ = true;
        return true;
    }

private:
    bool Put(const std::uint8_t* data, std::uint64_t n) {
        if (cut_ || ended_ || Done()) return false;
        n = std::min(n, size_ - written_);
        if (data)
            out_.Out().Write(data, n);
        else
            out_.Out().Skip(n);
        written_ += n;
        o_.Wrote(n);
        CountBytes(p_, limits_, n);
        if (inRun_) UpdateSaveProgress(s_, written_, size_);
        return !Done();
    }

    void Short(const std::string& why) {
        if (cut_ || ended_) return;
        ended_ = true;
        o_.Missing(written_, size_ - written_, why);
    }

    Session& s_;
    SaveProgress& p_;
    PartialFile& out_;
    Outcome& o_;
    std::uint64_t size_;
    bool inRun_;
    const CopyLimits* limits_;
    std::uint64_t volumeEnd_;
    std::uint64_t written_ = 0;
    bool cut_ = false;    // Stop or Skip
    bool ended_ = false;  // the rest of the file is not on the disk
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
    SectorRanges lost;
    for (std::uint64_t k = 0; k < sectors;) {
        if (o.Stopped()) return false;
        const std::uint64_t offset = o.Written();
        if (offset >= initialized) return o.Zeros((sectors - k) * 512);
        if (o.PastVolume(first + k)) return false;
        const std::uint32_t n = static_cast<std::uint32_t>(std::min({kReadSectors, sectors - k, o.SectorsLeft(first + k)}));
        buf.resize(std::size_t(n) * 512);
        lost.clear();
        ReadChunk(session, first + k, n, buf.data(), lost);
        o.Unread(lost, first + k);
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
            bool unitLost = false;
            for (const Piece& p : pieces) {
                if (runs[p.run].sparse) continue;
                const std::uint64_t s0 =
                    v.Cluster0Start + std::uint64_t(v.SPC) * (std::uint64_t(runs[p.run].firstCluster) + p.from);
                if (o.PastVolume(s0)) return false;
                const std::size_t at = stored.size();
                stored.resize(at + p.clusters * clusterBytes);
                // A sector lost in a compressed unit spoils the whole unit:
                // its sectors are all noted.
                SectorRanges lost;
                ReadChunk(session, s0, static_cast<std::uint32_t>(p.clusters * v.SPC), stored.data() + at, lost);
                if (!lost.empty()) unitLost = true;
            }
            if (unitLost)
                for (const Piece& p : pieces)
                    if (!runs[p.run].sparse)
                        o.Unread({{v.Cluster0Start + std::uint64_t(v.SPC) * (std::uint64_t(runs[p.run].firstCluster) + p.from),
                                   p.clusters * v.SPC}},
                                 v.Cluster0Start + std::uint64_t(v.SPC) * (std::uint64_t(runs[p.run].firstCluster) + p.from));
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
    (void)displayName;
    Outcome outcome(session, inRun, size);
    PartialFile out = CreateOrReport(session, destPath, inRun);
    if (!out.Open()) return outcome.NotSaved("the destination file could not be created");
    if (session.state.VolumeParams.SPC == 0) return outcome.NotSaved("the volume's cluster size is not known");
    NtfsOutput o(session, out, outcome, size, inRun);
    WritePlainRuns(session, o, runs, size);
    o.End();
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
    st.lowestVcn = rec.u64(data.offset + 16);
    st.allocated = rec.u64(data.offset + 40);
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

std::uint64_t ClustersOf(const FileRunList& runs) {
    std::uint64_t n = 0;
    for (const FileRun& r : runs) n += r.length;
    return n;
}

// Clusters [from, from + count) of the stream are not on the disk: a hole
// keeps every later byte at its own offset.
void LeaveGap(NtfsStream& st, std::uint64_t from, std::uint64_t count) {
    if (count == 0) return;
    st.runs.push_back({0, count, true});
    st.missing.push_back({from, count});
}

// The unnamed $DATA of a file whose attribute list spreads it over extension
// records: the part starting the attribute gives the sizes, every further
// part its runs at the cluster its own header names. A part whose record is
// not found or not the file's leaves a hole there. Records are found through
// the $MFT's run list, or among the extension records a professional sweep
// found.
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
    // Clusters of the stream the runs gathered so far cover.
    std::uint64_t covered = st.found && !st.resident ? st.lowestVcn + ClustersOf(st.runs) : 0;
    // The part the base record holds is in already.
    const bool baseHoldsStart = st.found && (st.resident || st.lowestVcn == 0);
    std::vector<std::uint32_t> seen;
    MftRecordBuffer record;
    bool lastLost = false;  // the last part met is missing: the stream's tail is a hole
    for (const AttributeListEntry& e : parts) {
        if (seen.size() >= kMaxExtensionRecords) break;
        if (std::find(seen.begin(), seen.end(), e.record) != seen.end()) continue;
        seen.push_back(e.record);
        if (self != 0 && e.record == self && baseHoldsStart) continue;
        const std::uint64_t sector = runList ? MftSectorOf(session, e.record)
                                             : SweptExtensionSector(session.ntfs, self, e.record, baseSector);
        if (sector == baseSector) continue;
        NtfsStream part;
        if (sector != 0) {
            ReadMftRecord(session, sector, record);
            if (HasSignature(record, "FILE") && (self == 0 || BaseRecordOf(record) == self)) part = ReadNtfsStream(record);
        }
        if (!st.found) {
            if (e.lowestVcn == 0 && part.found) {
                st = std::move(part);
                covered = st.resident ? 0 : ClustersOf(st.runs);
            }
            continue;
        }
        if (st.resident) continue;
        if (!part.found || part.resident) {
            // The part is gone: its clusters, as far as the next part or the
            // attribute's end, are a hole in the copy.
            lastLost = true;
            continue;
        }
        // A part overlapping what is in already is not this stream's.
        if (part.lowestVcn < covered) continue;
        LeaveGap(st, covered, part.lowestVcn - covered);
        st.runs.insert(st.runs.end(), part.runs.begin(), part.runs.end());
        covered = part.lowestVcn + ClustersOf(part.runs);
        lastLost = false;
    }
    // Parts missing at the end: up to the clusters the attribute allocates.
    const std::uint64_t clusterBytes = std::uint64_t(v.SPC) * 512;
    if (st.found && !st.resident && clusterBytes != 0) {
        const std::uint64_t allocated = st.allocated / clusterBytes;
        // A damaged size must not make a gap of exabytes: the file's size bounds it.
        const std::uint64_t needed = std::min(allocated, (st.size + clusterBytes - 1) / clusterBytes);
        if (lastLost && needed > covered) LeaveGap(st, covered, needed - covered);
    }
    return st;
}

}  // namespace

void SaveNtfsFile(Session& session, std::string& destPath, const std::string& displayName, std::uint64_t size,
                  std::uint64_t recordSector, bool inRun, bool isDeleted, const CopyLimits* limits) {
    SaveProgress& p = session.save.Progress;
    if (!limits) p.SkipRequested = 0;
    if (inRun && !EntryChecks(session, destPath, displayName, isDeleted, true, size)) return;
    Outcome outcome(session, inRun, size, limits);
    MftRecordBuffer record;
    ReadMftRecord(session, recordSector, record);
    // An unreadable record reads as zeros, without the signature.
    if (!HasSignature(record, "FILE")) return outcome.NotSaved("its MFT record could not be read");
    NtfsStream st = ReadWholeStream(session, record, recordSector);
    if (!st.found) {
        // Listed with 0 bytes (a metadata file, say): an empty file is all of it.
        if (size != 0) return outcome.NotSaved("its MFT record holds no data attribute");
        st.found = st.resident = true;
    }
    // The record's own size: a row read from a recovery log keeps only 32 bits.
    const std::uint64_t taken = limits ? std::min(st.size, limits->maxBytes) : st.size;
    outcome.Expect(st.size);
    if (inRun) UpdateSaveProgress(session, 0, st.size);
    if (st.resident) {
        PartialFile out = CreateOrReport(session, destPath, inRun, limits);
        if (!out.Open()) return outcome.NotSaved("the destination file could not be created");
        NtfsOutput o(session, out, outcome, taken, inRun, limits);
        o.Data(st.residentValue.data(), st.size);
        if (inRun && st.size == 0) UpdateSaveProgress(session, 0, 0);
        return o.End();
    }
    if (st.runs.empty() && st.size > 0) return outcome.NotSaved("its MFT record lists no clusters of its data");
    if (session.state.VolumeParams.SPC == 0) return outcome.NotSaved("the volume's cluster size is not known");
    PartialFile out = CreateOrReport(session, destPath, inRun, limits);
    if (!out.Open()) return outcome.NotSaved("the destination file could not be created");
    NtfsOutput o(session, out, outcome, taken, inRun, limits);
    // Clusters that no part of the attribute list gave, as bytes of the file.
    const std::uint64_t clusterBytes = std::uint64_t(session.state.VolumeParams.SPC) * 512;
    for (const auto& [from, count] : st.missing) {
        const std::uint64_t at = from * clusterBytes;
        if (at < taken)
            outcome.Missing(at, std::min(count * clusterBytes, taken - at), "a part of its attribute list was not found");
    }
    if (st.encrypted) {
        // Unreadable without the owner's key: the bytes as stored, and the
        // user told which files they are.
        WritePlainRuns(session, o, st.runs, st.initialized);
        if (inRun) session.save.EncryptedFiles.push_back(destPath);
    } else if (st.unitClusters != 0) {
        WriteCompressedRuns(session, o, st.runs, st.unitClusters, st.initialized);
    } else {
        WritePlainRuns(session, o, st.runs, st.initialized);
    }
    o.End();
}

// ---------------------------------------------------------------- exFAT

namespace {

// A volume open for the files of one save run, and the sectors its reader
// could not read since the last file began.
struct ExfatSaveVolume {
    SectorRanges unread;
    std::optional<ExfatVolume> volume;
    ExfatVolumeState state;
};

// The run's volume (opened at its first file, again when the scan changed);
// outside a run (Open, on another thread) a volume of its own.
ExfatSaveVolume* SaveVolume(Session& session, bool inRun, std::unique_ptr<ExfatSaveVolume>& own) {
    ExfatSaveVolume* v = nullptr;
    if (inRun) {
        auto cached = std::static_pointer_cast<ExfatSaveVolume>(session.exfat.saveVolume);
        if (!cached || !(cached->state == session.exfat.volume)) {
            cached = std::make_shared<ExfatSaveVolume>();
            session.exfat.saveVolume = cached;
        }
        v = cached.get();
    } else {
        own = std::make_unique<ExfatSaveVolume>();
        v = own.get();
    }
    if (!v->volume) {
        v->volume = OpenSessionExfat(session, &v->unread);
        v->state = session.exfat.volume;
    }
    v->unread.clear();
    return v->volume ? v : nullptr;
}

}  // namespace

void ForgetExfatSaveVolume(Session& session) { session.exfat.saveVolume.reset(); }

void SaveExfatFile(Session& session, std::string& destPath, const std::string& displayName, std::uint64_t size,
                   std::uint64_t record, bool inRun, bool isDeleted, const CopyLimits* limits) {
    SaveProgress& p = session.save.Progress;
    if (!limits) p.SkipRequested = 0;
    if (inRun && !EntryChecks(session, destPath, displayName, isDeleted, false, size)) return;
    Outcome outcome(session, inRun, size, limits);
    if (record >= session.exfat.files.size()) return outcome.NotSaved("its entry set is not among the scan's");
    const ExfatFileRecord file = session.exfat.files[static_cast<std::size_t>(record)];
    outcome.Expect(file.dataLength);
    std::unique_ptr<ExfatSaveVolume> own;
    ExfatSaveVolume* v = SaveVolume(session, inRun, own);
    if (!v) return outcome.NotSaved("the volume's geometry is not known");
    ExfatLayout layout = v->volume->Layout(ExfatSetOf(file), ExfatChainModeOf(session.save.Options.ChainMode));
    if (limits && limits->maxBytes < layout.dataLength) {
        layout.dataLength = limits->maxBytes;
        layout.validDataLength = std::min(layout.validDataLength, layout.dataLength);
    }
    // What the layout read (FAT, bitmap) is not the file's.
    v->unread.clear();
    PartialFile out = CreateOrReport(session, destPath, inRun, limits);
    if (!out.Open()) return outcome.NotSaved("the destination file could not be created");
    if (inRun) UpdateSaveProgress(session, 0, file.dataLength);
    std::uint64_t written = 0;
    const ExfatReadOutcome r = v->volume->Copy(
        layout,
        [&](std::span<const std::uint8_t> bytes) {
            out.Out().Write(bytes.data(), bytes.size());
            written += bytes.size();
            outcome.Wrote(bytes.size());
            CountBytes(p, limits, bytes.size());
            if (inRun) UpdateSaveProgress(session, written, file.dataLength);
            return true;
        },
        [&] { return limits ? StopCopy(session, p, limits) : p.SkipRequested || p.AbortRequested; });
    for (const SectorRange& u : v->unread) AppendSectors(outcome.Unread(), u.first, u.count);
    v->unread.clear();
    if (r.stopped) {
        if (!limits) StopFile(p);
        return outcome.Cut(out);
    }
    if (r.missing)
        outcome.Missing(written, r.missing,
                        layout.kind == ExfatLayout::Kind::Chain ? "its cluster chain ends early"
                                                                : "its clusters end before its length, or past the disk's end");
    if (inRun && file.dataLength == 0) UpdateSaveProgress(session, 0, 0);
    outcome.Finish(out);
}

}  // namespace salvora
