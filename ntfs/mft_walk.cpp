#include "ntfs/mft_walk.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "ntfs/allocation.h"
#include "ntfs/attribute_list.h"
#include "ntfs/mft_record.h"
#include "ntfs/mft_run_list.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace {

// Records read per request: the $MFT is read in large runs, not record by record.
constexpr std::uint32_t kChunkSectors = 1024;
// Records between two refreshes of the sector label and the counter.
constexpr std::uint32_t kLabelEvery = 256;

class Walker {
public:
    explicit Walker(Session& s)
        : session_(s), runs_(s.ntfs.mftRuns), recordSectors_(std::max<std::uint32_t>(s.ntfs.recordSectors, 2)) {
        record_.ResizeSectors(recordSectors_);
        other_.ResizeSectors(recordSectors_);
    }

    void Run() {
        WindowOps& w = session_.window;
        w.SetText(ctl::kDirectoriesCount, "");
        w.SetText(ctl::kBootSectorsCount, "");
        total_ = runs_.TotalSectors();

        EntryRow::LostFolder("5").Insert(session_.tables.FatEntryTable, 0);

        std::vector<std::uint8_t> chunk;
        const std::size_t recordBytes = record_.size();
        for (std::size_t i = 0; i < runs_.Count(); ++i) {
            const std::uint64_t start = runs_.Start(i);
            const std::uint64_t length = runs_.Length(i);
            for (std::uint64_t o = 0; o < length; o += kChunkSectors) {
                if (session_.StopRequested()) return Finish();
                // Whole records only; a record reaching past the run's end is read whole as well.
                std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkSectors, length - o));
                n = (n + recordSectors_ - 1) / recordSectors_ * recordSectors_;
                chunk.assign(std::size_t(n) * 512, 0);
                ReadSectors(session_, start + o, n, chunk.data());
                for (std::uint32_t k = 0; k < n; k += recordSectors_) {
                    if (session_.StopRequested()) return Finish();
                    Visit(start + o + k, std::span<std::uint8_t>(chunk).subspan(std::size_t(k) * 512, recordBytes));
                }
            }
        }
        Finish();
    }

private:
    void Visit(std::uint64_t sector, std::span<std::uint8_t> bytes) {
        d_ += recordSectors_;
        if (++sinceLabel_ >= kLabelEvery) ShowLabels();
        if (!HasSignature(bytes, "FILE")) {
            ++r_;
            return;
        }
        std::copy(bytes.begin(), bytes.end(), record_.begin());
        ApplyUpdateSequence(record_);
        // An extension record is a part of its base record's file, listed
        // through the base record's attribute list, never a file of its own.
        if (BaseRecordOf(record_) != 0) {
            ++r_;
            return;
        }
        RecordNumberList& numbers = session_.ntfs.recordNumbers;
        numbers.Clear();
        numbers.Add(r_);
        CollectAttributeList(record_, numbers);
        // Every record of the file: the list may be non-resident and name
        // more than the 50 records the short list keeps.
        const std::vector<std::uint32_t> records = ListedRecords(
            r_, ReadAttributeList(session_, record_, session_.ntfs.volumeStart, session_.ntfs.sectorsPerCluster));

        FileRecordFacts facts;
        for (std::uint32_t n : records) {
            const std::span<const std::uint8_t> rec = RecordOf(n, sector);
            if (!rec.empty() && (n == r_ || BaseRecordOf(rec) == r_)) facts.Add(rec);
        }
        std::vector<FileNameInfo> names = LinkNames(std::move(facts.names));
        if (names.empty()) {
            ++r_;
            return;
        }

        const std::uint8_t flags = RecordFlags(record_);
        if (IsDirectoryFlag(flags)) {
            const FileNameInfo& name = names.front();
            EntryRow::NtfsFolder(name.name, sector, r_, name.parent, name.created, flags == kFlagDeletedDir)
                .Insert(session_.tables.FatEntryTable, nextFolder_++);
        } else {
            const std::uint64_t size = facts.size;
            // Judged while the record is in hand, from the runs it still holds.
            if (flags == kFlagDeletedFile && session_.allocation.known)
                session_.allocation.Note(sector, AssessNtfsRecord(session_, record_));
            // A file with several names (hard links) is listed in each of its folders.
            for (const FileNameInfo& name : names)
                EntryRow::NtfsFile(name.name, sector, r_, name.parent, name.created, size, flags == kFlagDeletedFile)
                    .Insert(session_.tables.FatEntryTable2, nextFile_++);
        }
        ++r_;
        pendingCount_ = r_ + 1;
        if (total_ > 0) {
            const int percent = static_cast<int>(d_ * 100 / total_);
            if (percent != lastPercent_) {
                lastPercent_ = percent;
                session_.window.SetProgress(ctl::kProgress, percent);
                session_.window.SetProgressText(ctl::kProgress, std::to_string(percent) + " % Completed");
            }
        }
    }

    // Record `n` as decoded bytes: the record in hand when it is the one at
    // `current`, else read through the run list (empty beyond it).
    std::span<const std::uint8_t> RecordOf(std::uint32_t n, std::uint64_t current) {
        const std::uint64_t sector = n == r_ ? current : MftSectorOf(runs_, n, recordSectors_);
        if (n != r_ && sector == 0) return {};
        if (sector == current) return record_;
        if (sector != otherSector_ || !otherValid_) {
            ReadMftRecord(session_, sector, other_);
            otherSector_ = sector;
            otherValid_ = true;
        }
        return other_;
    }

    void ShowLabels() {
        sinceLabel_ = 0;
        session_.window.SetText(ctl::kProgressCaption, "Sector  " + Dec64(d_) + " / " + Dec64(total_));
        if (pendingCount_ != 0) {
            session_.window.SetText(ctl::kDirectoriesCount, Dec(pendingCount_));
            pendingCount_ = 0;
        }
    }

    void Finish() {
        session_.allocation.Seal();
        ShowLabels();
        otherValid_ = false;
    }

    Session& session_;
    const MftRunList& runs_;
    const std::uint32_t recordSectors_;
    std::uint64_t total_ = 0;
    std::uint64_t d_ = 0;
    std::uint32_t r_ = 0;
    int nextFolder_ = 1;
    int nextFile_ = 0;
    int lastPercent_ = -1;
    std::uint32_t sinceLabel_ = 0;
    std::uint32_t pendingCount_ = 0;  // counter text not yet shown
    MftRecordBuffer record_;
    MftRecordBuffer other_;
    std::uint64_t otherSector_ = 0;
    bool otherValid_ = false;
};

}  // namespace

void WalkMft(Session& session) { Walker(session).Run(); }

}  // namespace salvora
