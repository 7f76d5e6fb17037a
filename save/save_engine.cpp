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
bool EntryChecks(Session& session, std::string& destPath, const std::string& displayName, bool isDeleted, bool ntfs) {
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
            const char* tag = ntfs ? ".Oruv" : ".QELM";
            std::string renamed;
            for (unsigned n = 0;; ++n) {
                const std::string suffix = tag + std::to_string(n);
                const std::size_t slash = destPath.rfind('/');
                const std::string folder = slash == std::string::npos ? "" : destPath.substr(0, slash + 1);
                const std::string leaf = slash == std::string::npos ? destPath : destPath.substr(slash + 1);
                renamed = folder + FitComponent(leaf, suffix.size()) + suffix;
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

    const std::uint32_t chunkSectors = v.SPC >= kSaveChunkSectors ? kSaveChunkSectors : 1;
    std::array<std::uint8_t, kSaveChunkSectors * 512> buf{};
    // The chunk size only paces progress and stops; contiguous clusters are
    // fetched ahead in one request.
    SectorReadAhead reader(session);
    std::uint64_t runEnd = 0;  // one past the last cluster index of the contiguous run at i
    std::uint64_t written = 0;
    for (std::uint64_t i = 0;; ++i) {
        // Without a chain the clusters follow one another; the size bounds the walk.
        const std::uint64_t cluster = chain.empty() ? std::uint64_t(firstCluster) + i : chain[i];
        const std::uint64_t s0 = v.Cluster0Start + std::uint64_t(v.SPC) * cluster;
        if (i >= runEnd) {
            runEnd = i + 1;
            if (chain.empty()) runEnd = UINT64_MAX;
            else
                while (runEnd < chain.size() && chain[runEnd] == chain[runEnd - 1] + 1) ++runEnd;
        }
        for (std::uint32_t k = 0; k < v.SPC; k += chunkSectors) {
            if (StopFile(p)) return Finish(session, out);
            const std::uint32_t n = std::min(chunkSectors, v.SPC - k);
            const std::uint64_t chunk = std::uint64_t(n) * 512;
            // The file's sectors from here on: to the end of the run and of the size.
            const std::uint64_t runSectors =
                runEnd == UINT64_MAX ? UINT64_MAX : (runEnd - i) * v.SPC - k;
            const std::uint64_t sizeSectors = (size - written + 511) / 512;
            reader.Read(s0 + k, n, buf.data(), std::min(runSectors, sizeSectors));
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
    const std::size_t end = std::min<std::size_t>(record.size(), kMftRecordBytes);
    if (attributePos >= end) return 0;
    const std::size_t pos = attributePos + view.u16(attributePos + 32);
    if (pos >= end) return 0;
    DecodeDataRuns(record.subspan(pos, end - pos), MappingPairRules{}, runs);
    return 1;
}

void WriteFileRuns(Session& session, const std::string& destPath, const FileRunList& runs, std::uint32_t size,
                   bool inRun) {
    SaveProgress& p = session.save.Progress;
    const FsParams v = session.state.VolumeParams;
    DestFile out(CreateOrReport(session, destPath, inRun));
    if (!out.Open()) return;
    if (v.SPC == 0) return Finish(session, out);
    const std::uint32_t chunkSectors = v.SPC >= kSaveChunkSectors ? kSaveChunkSectors : 1;
    std::array<std::uint8_t, kSaveChunkSectors * 512> buf{};
    std::uint64_t written = 0;
    for (const FileRun& run : runs) {
        for (std::uint64_t i = 0; i < run.length; ++i) {
            const std::uint64_t s0 = v.Cluster0Start + std::uint64_t(v.SPC) * (std::uint64_t(run.firstCluster) + i);
            for (std::uint32_t k = 0; k < v.SPC; k += chunkSectors) {
                if (StopFile(p)) return Finish(session, out);
                const std::uint32_t sectors = std::min(chunkSectors, v.SPC - k);
                const std::uint64_t chunk = std::uint64_t(sectors) * 512;
                if (run.sparse)
                    buf.fill(0);
                else
                    ReadChunk(session, s0 + k, sectors, buf.data());
                const std::uint64_t n = std::min<std::uint64_t>(chunk, size - written);
                out.Write(buf.data(), n);
                p.bytesSaved += chunk;
                written += n;
                if (inRun) UpdateSaveProgress(session, written, size);
                if (written >= size) return Finish(session, out);
            }
        }
    }
    Finish(session, out);
}

void SaveNtfsFile(Session& session, std::string& destPath, const std::string& displayName, std::uint32_t size,
                  std::uint64_t recordSector, bool inRun, bool isDeleted) {
    SaveProgress& p = session.save.Progress;
    p.SkipRequested = 0;
    if (inRun) {
        if (!EntryChecks(session, destPath, displayName, isDeleted, true)) return;
        UpdateSaveProgress(session, 0, size);
    }
    MftRecordBuffer record{};
    ReadSectors(session, recordSector, kMftRecordSectors, record.data());
    ApplyUpdateSequence(record);
    const DataAttribute data = LocateDataAttribute(record);
    if (!data.found || data.location == kDataNone) return;
    if (data.location == kDataResident) {
        const std::size_t at = data.offset + 24;
        if (at + size > 1023) return;
        DestFile out(CreateOrReport(session, destPath, inRun));
        if (!out.Open()) return;
        out.Write(record.data() + at, size);
        p.bytesSaved += 512;
        if (inRun) UpdateSaveProgress(session, size, size);
        return Finish(session, out);
    }
    FileRunList runs;
    if (!DecodeFileRuns(record, data.offset, runs) || runs.empty()) return;
    WriteFileRuns(session, destPath, runs, size, inRun);
}

}  // namespace salvora
