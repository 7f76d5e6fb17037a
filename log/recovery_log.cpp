/*
 * Writes the result of a scan to a log file and brings it back into the session. Saving runs from
 * the session through CaptureRecoveryLog to a RecoveryLog, then EncodeRecoveryLog and
 * WriteFileReplacing; loading runs through LogInput and Decode back to a RecoveryLog, which
 * ApplyLog moves into the session's tables. Encoder and decoder must agree field by field, since
 * the format is a plain sequence with few markers. Values beyond 32 bits and exFAT data follow in
 * tagged extensions. PrepareLogLoad sets up the page before a load, and a load that fails returns
 * to the partition page.
 */
#include "log/recovery_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/le_view.h"
#include "base/text.h"
#include "disk/sector_reader.h"
#include "exfat/session_volume.h"
#include "fat/allocation.h"
#include "ntfs/allocation.h"
#include "session/fat_state.h"
#include "session/row_views.h"
#include "session/session.h"
#include "tree/folder_tree.h"
#include "window/control_ids.h"

namespace salvora {

namespace {

constexpr const char* kRawModeRefused = "This Feature can not be used while running under RAW Recovery Mode";
constexpr const char* kFloppyRefused = "Recovery can not be saved for Floppy";
constexpr const char* kInvalidExtension = "Invalid Extension";
constexpr const char* kOverwriteQuestion = " already exists. Do you want to overwrite this file?";
constexpr const char* kUnableToOpen = "Unable to open file";
constexpr const char* kWrongDisk = "You Have Selected Wrong Disk";
constexpr const char* kErrorInFile = "Error in file";

// ---- writing ----

class ByteWriter {
public:
    void U8(std::uint8_t v) { out_.push_back(v); }
    void U16(std::uint16_t v) { Le(v, 2); }
    void U32(std::uint32_t v) { Le(v, 4); }
    void U64(std::uint64_t v) { Le(v, 8); }
    void I64(std::int64_t v) { Le(static_cast<std::uint64_t>(v), 8); }
    void Bytes(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    // Hands over the buffer by moving it, so this is the last call on a writer.
    std::vector<std::uint8_t> Take() { return std::move(out_); }

private:
    // Writes the lowest byte first whatever the machine's own byte order: 0x1234 with width 2
    // becomes 34 12.
    void Le(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> out_;
};

std::string Fit(const std::string& text, std::size_t max) { return CutToBufferUtf8(text, max + 1); }

// The order of these pointers is the order of the fields in the file. The writers, the readers,
// the wide extension and ParamsFit all walk the same two tables, so moving or adding an entry
// changes the format on both sides at once and makes existing logs unreadable.
constexpr std::uint64_t FsParams::*kFatFields[] = {
    &FsParams::SPF,           &FsParams::SPC,      &FsParams::RootSectors, &FsParams::RootStart,
    &FsParams::ReserveSectors, &FsParams::Cluster0Start, &FsParams::firstFAT, &FsParams::secondFAT};
constexpr std::uint64_t FsParams::*kNtfsFields[] = {
    &FsParams::MftStart, &FsParams::MftMirrorStart, &FsParams::MftRecordSectors, &FsParams::IndexRecordSectors};

bool Fits32(std::uint64_t v) { return v <= 0xFFFFFFFFu; }

// The 32-bit fields keep the low half; the wide extension the rest.
void WriteFatParams(ByteWriter& w, const FsParams& p) {
    for (auto field : kFatFields) w.U32(static_cast<std::uint32_t>(p.*field));
}
void WriteNtfsParams(ByteWriter& w, const FsParams& p) {
    for (auto field : kNtfsFields) w.U32(static_cast<std::uint32_t>(p.*field));
}
// Tells whether the 32-bit fields hold the parameters without loss; a single false makes
// EncodeRecoveryLog add the wide extension.
bool ParamsFit(const FsParams& p) {
    for (auto field : kFatFields)
        if (!Fits32(p.*field)) return false;
    for (auto field : kNtfsFields)
        if (!Fits32(p.*field)) return false;
    return true;
}
void WriteShortText(ByteWriter& w, const std::string& text) {
    const std::string t = Fit(text, kLogShortTextMax);
    w.U8(static_cast<std::uint8_t>(t.size()));
    w.Bytes(t);
}

// ---- reading ----

// Bytes of a log, from memory or from a file read in pieces. Every read
// states its width; a read past the end (or a failed file read) fails and
// leaves the input failed.
class LogInput {
public:
    // Leaves file_ null, which is how Read knows to copy from memory_ instead of fetching pieces.
    explicit LogInput(std::span<const std::uint8_t> bytes) : memory_(bytes), left_(bytes.size()) {}
    LogInput(std::FILE* file, std::uint64_t size) : file_(file), left_(size), unfetched_(size) {}

    std::uint64_t Left() const { return left_; }

    bool Read(void* out, std::size_t n) {
        // A request larger than the rest is refused before anything is consumed. A failed fetch,
        // in contrast, sets left_ to 0, so that later reads of one byte or more fail too.
        if (n > left_) return false;
        if (file_) {
            // The file is fetched a piece at a time: a read per field would
            // cost a call (and a lock of the stream) for every number.
            auto* to = static_cast<std::uint8_t*>(out);
            // A field may straddle two pieces, so the copy goes on until k is used up. With two
            // bytes left in a piece, a 32-bit number takes those two, fetches, and takes the other
            // two from the new piece.
            for (std::size_t k = n; k;) {
                // Both sides are 0 before the first read, so this test also triggers the first
                // fetch.
                if (at_ == piece_.size() && !Fetch()) {
                    left_ = 0;
                    return false;
                }
                const std::size_t take = std::min(k, piece_.size() - at_);
                std::memcpy(to, piece_.data() + at_, take);
                to += take;
                at_ += take;
                k -= take;
            }
        } else if (n) {
            std::memcpy(out, memory_.data() + used_, n);
        }
        used_ += n;
        left_ -= n;
        return true;
    }
    // Skipping goes through Read, so memory and file input keep the same bookkeeping and no seek
    // is needed. A failure partway leaves the blocks already read consumed.
    bool Skip(std::size_t n) {
        std::array<std::uint8_t, 64> scratch;
        while (n) {
            const std::size_t k = std::min(n, scratch.size());
            if (!Read(scratch.data(), k)) return false;
            n -= k;
        }
        return true;
    }
    // Reads exactly sizeof(T) bytes, so the template argument at the call decides the field's
    // width in the file. nullopt means the bytes were not there; a stored 0 is a valid value.
    template <std::unsigned_integral T>
    std::optional<T> Number() {
        std::array<std::uint8_t, sizeof(T)> b;
        if (!Read(b.data(), b.size())) return std::nullopt;
        return LeView(b.data(), b.size()).get<T>(0);
    }
    // A text of n bytes, refused when longer than max or than what is left.
    std::optional<std::string> Text(std::uint64_t n, std::size_t max) {
        // Both limits are tested before the string is allocated, so a false length in a damaged
        // log cannot ask for more memory than max. A length of 0 gives an empty text, not nullopt.
        if (n > max || n > left_) return std::nullopt;
        std::string s(static_cast<std::size_t>(n), '\0');
        if (!Read(s.data(), s.size())) return std::nullopt;
        return s;
    }

private:
    static constexpr std::size_t kPieceBytes = 256 * 1024;
    bool Fetch() {
        // The size given to the constructor bounds the fetch, so bytes appended to the file while
        // it is being read are not seen.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, unfetched_));
        piece_.resize(want);
        const std::size_t got = want ? std::fread(piece_.data(), 1, want, file_) : 0;
        // A short read is kept and used; Fetch fails when no byte came at all, as with a read
        // error or a file that has shrunk.
        piece_.resize(got);
        at_ = 0;
        unfetched_ -= got;
        return got > 0;
    }

    std::span<const std::uint8_t> memory_;
    // Not owned: whoever opened the file must keep it open for as long as this input is read.
    std::FILE* file_ = nullptr;
    // Grows in both modes but is used as a position in memory mode alone; file mode goes by at_.
    std::size_t used_ = 0;
    std::uint64_t left_ = 0;
    std::uint64_t unfetched_ = 0;      // bytes of the file not yet in piece_
    std::vector<std::uint8_t> piece_;  // the part of the file fetched last
    std::size_t at_ = 0;               // next byte of piece_
};

// Fills the fields in table order and stops at the first missing number. The fields before it are
// already changed by then, which does no harm because Decode throws away a log whose body failed.
template <std::size_t N>
bool ReadParams(LogInput& in, std::uint64_t FsParams::* const (&fields)[N], FsParams& p) {
    for (auto field : fields) {
        auto v = in.Number<std::uint32_t>();
        if (!v) return false;
        p.*field = *v;
    }
    return true;
}

// A wide value for a 32-bit field: its low half must be what the field holds.
bool Widen(std::uint64_t& field, std::optional<std::uint64_t> wide) {
    if (!wide || (*wide & 0xFFFFFFFFu) != field) return false;
    field = *wide;
    return true;
}

template <std::size_t N>
bool WidenParams(LogInput& in, std::uint64_t FsParams::* const (&fields)[N], FsParams& p) {
    for (auto field : fields)
        if (!Widen(p.*field, in.Number<std::uint64_t>())) return false;
    return true;
}

// Decides whether a log has a file section at all. Capturing, encoding and decoding all ask here,
// and they must get the same answer, because nothing in the log itself marks the section as
// present.
bool FilesStored(const std::string& volumeFs) { return volumeFs == "NTFS" || volumeFs == "exFAT"; }

// The wide extension after the last record, its tag read; false when it is
// cut, of an unknown version, or disagrees with the 32-bit fields.
bool DecodeWide(LogInput& in, RecoveryLog& log) {
    auto version = in.Number<std::uint32_t>();
    if (!version || *version != 1) return false;
    // The sets follow in the encoder's order: computed before volume, and within each the FAT
    // fields before the NTFS ones.
    for (FsParams* p : {&log.computed, &log.volume})
        if (!WidenParams(in, kFatFields, *p) || !WidenParams(in, kNtfsFields, *p)) return false;
    auto files = in.Number<std::uint32_t>();
    // When the volume stores no file records the encoder writes 0 here, and log.files is empty, so
    // the test holds in that case as well.
    if (!files || *files != log.files.size()) return false;
    for (LogFileRecord& f : log.files)
        if (!Widen(f.sector, in.Number<std::uint64_t>()) || !Widen(f.size, in.Number<std::uint64_t>())) return false;
    return true;
}

// The exFAT extension, its tag read; false when it is cut, of an unknown
// version, of another length than it says, or holds another number of files
// than the records.
bool DecodeExfat(LogInput& in, RecoveryLog& log) {
    auto version = in.Number<std::uint32_t>();
    auto length = version ? in.Number<std::uint64_t>() : std::nullopt;
    // The length is missing when the version was, so one test covers both. A volume that is
    // already present means a second exFAT extension, which is refused.
    if (!length || *version != 1 || *length > in.Left() || log.exfatVolume) return false;
    // What must still be left once the extension is read: with 500 bytes left and a stated length
    // of 120, the reading has to stop at 380.
    const std::uint64_t end = in.Left() - *length;
    ExfatVolumeState v;
    v.known = true;
    // These helpers store a value when the read succeeded and return whether it did, so a chain of
    // them stops at the first missing field.
    auto u64 = [&](std::uint64_t& field) {
        auto n = in.Number<std::uint64_t>();
        if (n) field = *n;
        return n.has_value();
    };
    auto u32 = [&](std::uint32_t& field) {
        auto n = in.Number<std::uint32_t>();
        if (n) field = *n;
        return n.has_value();
    };
    auto u8 = [&](std::uint8_t& field) {
        auto n = in.Number<std::uint8_t>();
        if (n) field = *n;
        return n.has_value();
    };
    std::uint8_t fromBackup = 0;
    // The || chain evaluates from left to right, so the order of the calls is the order in the
    // file and must stay equal to the order in EncodeRecoveryLog.
    if (!u64(v.volumeStart) || !u64(v.volumeSectors) || !u64(v.fatStart) || !u64(v.fatSectors) ||
        !u64(v.heapStart) || !u32(v.clusterCount) || !u32(v.rootCluster) || !u32(v.serialNumber) ||
        !u8(v.sectorShift) || !u8(v.clusterShift) || !u8(v.fatCount) || !u8(v.activeFat) || !u8(fromBackup) ||
        fromBackup > 3)
        return false;
    // One byte carries two flags: bit 0 for fromBackup and bit 1 for rebuilt, so 3 means both.
    // Larger values were refused above.
    v.fromBackup = fromBackup & 1;
    v.rebuilt = fromBackup & 2;
    auto labelLength = in.Number<std::uint16_t>();
    auto label = labelLength ? in.Text(*labelLength, kLogNameMax) : std::nullopt;
    auto files = label ? in.Number<std::uint32_t>() : std::nullopt;
    // The count must equal that of the file records, because the two lists are matched by
    // position. It must also fit the bytes left, tested before the reserve below sizes memory by
    // it.
    if (!files || *files != log.files.size() || *files > in.Left() / kLogExfatFileBytes) return false;
    v.label = std::move(*label);
    log.exfatFiles.reserve(*files);
    for (std::uint32_t i = 0; i < *files; ++i) {
        ExfatFileRecord f;
        std::uint8_t deleted = 0;
        auto attributes = u64(f.dataLength) && u64(f.validDataLength) && u32(f.firstCluster)
                              ? in.Number<std::uint16_t>()
                              : std::nullopt;
        // The && order reads the stream flags, then the deleted byte, then the time, and skips the
        // rest after a failure. A deleted byte other than 0 or 1 marks the extension as broken.
        auto modified = attributes && u8(f.streamFlags) && u8(deleted) ? in.Number<std::uint64_t>() : std::nullopt;
        if (!modified || deleted > 1) return false;
        f.attributes = *attributes;
        f.deleted = deleted != 0;
        f.modified = static_cast<std::int64_t>(*modified);
        log.exfatFiles.push_back(f);
    }
    // Catches a stated length that is longer or shorter than the fields just read, before the
    // volume is accepted.
    if (in.Left() != end) return false;
    log.exfatVolume = std::move(v);
    return true;
}

// The extensions after the last record, each at most once: the wide one,
// the exFAT one, and any later one of the same head, which is skipped.
bool DecodeExtensions(LogInput& in, RecoveryLog& log) {
    bool wide = false;
    // A log without extensions has nothing left here and goes straight to the final check.
    while (in.Left() != 0) {
        std::array<char, kLogWideTagSize> tag{};
        if (!in.Read(tag.data(), tag.size())) return false;
        const std::string_view t(tag.data(), tag.size());
        if (t == std::string_view(kLogWideTag, kLogWideTagSize)) {
            // Written before every other extension.
            if (wide || log.exfatVolume || !DecodeWide(in, log)) return false;
            wide = true;
        } else if (t == std::string_view(kLogExfatTag, kLogWideTagSize)) {
            if (!DecodeExfat(in, log)) return false;
        } else if (t.substr(0, 4) == "SDRX") {
            // The version is read to get past it, and its value is not examined. The length that
            // follows tells how much to skip.
            auto version = in.Number<std::uint32_t>();
            auto length = version ? in.Number<std::uint64_t>() : std::nullopt;
            if (!length || *length > in.Left()) return false;
            for (std::uint64_t left = *length; left;) {
                // Steps of at most 1 MiB keep the count within size_t even where that is narrower
                // than the 64-bit length.
                const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20));
                if (!in.Skip(k)) return false;
                left -= k;
            }
        } else {
            return false;
        }
    }
    // An exFAT scan cannot be browsed or saved without its volume.
    return log.volume.FileSystem != "exFAT" || log.exfatVolume.has_value();
}

std::optional<std::string> ReadShortText(LogInput& in) {
    auto n = in.Number<std::uint8_t>();
    if (!n) return std::nullopt;
    return in.Text(*n, kLogShortTextMax);
}

// Everything after the model. False at the first cut or impossible field.
bool DecodeBody(LogInput& in, RecoveryLog& log) {
    auto mode = in.Number<std::uint8_t>();
    auto disk = in.Number<std::uint8_t>();
    auto diskNumber = in.Number<std::uint8_t>();
    auto partition = in.Number<std::uint8_t>();
    if (!mode || !disk || !diskNumber || !partition) return false;
    log.searchMode = *mode;
    log.disk = *disk;
    log.diskNumber = *diskNumber;
    log.partition = *partition;
    auto fs = ReadShortText(in);
    if (!fs) return false;
    log.fileSystem = std::move(*fs);
    auto modeText = ReadShortText(in);
    if (!modeText) return false;
    log.modeText = std::move(*modeText);
    auto start = in.Number<std::uint64_t>();
    auto end = in.Number<std::uint64_t>();
    if (!start || !end) return false;
    log.startSector = *start;
    log.endSector = *end;
    if (!ReadParams(in, kFatFields, log.computed) || !ReadParams(in, kNtfsFields, log.computed)) return false;
    if (!ReadParams(in, kFatFields, log.volume) || !ReadParams(in, kNtfsFields, log.volume)) return false;
    auto volumeFs = ReadShortText(in);
    if (!volumeFs) return false;
    log.volume.FileSystem = std::move(*volumeFs);

    // A count may promise no more records than the bytes left can hold, so
    // no count from the file sizes anything before its records are read.
    auto folders = in.Number<std::uint32_t>();
    // Dividing what is left, instead of multiplying the count, cannot overflow. The 4 is the
    // length number in front of each folder record.
    if (!folders || *folders > in.Left() / (4 + kFolderRecordFixed)) return false;
    log.folders.reserve(*folders);
    for (std::uint32_t i = 0; i < *folders; ++i) {
        auto length = in.Number<std::uint32_t>();
        // A folder's length covers the name and the fixed part together. Without this test a
        // smaller number would wrap around in the subtraction below. A file record's length,
        // further down, covers the name alone.
        if (!length || *length < kFolderRecordFixed) return false;
        LogFolderRecord r;
        auto name = in.Text(*length - kFolderRecordFixed, kLogNameMax);
        // Each number is read only if the one before it was there, so testing the last of the
        // chain is enough to know that the whole record was complete.
        auto self = name ? in.Number<std::uint32_t>() : std::nullopt;
        auto parent = self ? in.Number<std::uint32_t>() : std::nullopt;
        auto date = parent ? in.Number<std::uint64_t>() : std::nullopt;
        auto time = date ? in.Number<std::uint64_t>() : std::nullopt;
        auto deleted = time ? in.Number<std::uint8_t>() : std::nullopt;
        if (!deleted) return false;
        r.name = std::move(*name);
        r.self = *self;
        r.parent = *parent;
        r.date = static_cast<std::int64_t>(*date);
        r.time = static_cast<std::int64_t>(*time);
        r.deleted = *deleted;
        log.folders.push_back(std::move(r));
    }

    if (FilesStored(log.volume.FileSystem)) {
        auto files = in.Number<std::uint32_t>();
        if (!files || *files > in.Left() / (kFileRecordFixed)) return false;
        log.files.reserve(*files);
        for (std::uint32_t i = 0; i < *files; ++i) {
            auto length = in.Number<std::uint32_t>();
            if (!length) return false;
            LogFileRecord r;
            auto name = in.Text(*length, kLogNameMax);
            auto sector = name ? in.Number<std::uint32_t>() : std::nullopt;
            auto self = sector ? in.Number<std::uint32_t>() : std::nullopt;
            auto parent = self ? in.Number<std::uint32_t>() : std::nullopt;
            auto date = parent ? in.Number<std::uint64_t>() : std::nullopt;
            auto size = date ? in.Number<std::uint32_t>() : std::nullopt;
            auto deleted = size ? in.Number<std::uint32_t>() : std::nullopt;
            if (!deleted) return false;
            r.name = std::move(*name);
            // The sector and the size are 32-bit here; where a wide extension follows, DecodeWide
            // replaces both with the full values.
            r.sector = *sector;
            r.self = *self;
            r.parent = *parent;
            r.date = static_cast<std::int64_t>(*date);
            r.size = *size;
            r.deleted = *deleted;
            log.files.push_back(std::move(r));
        }
    }
    // A log is written in one pass and ends with its last record, or with
    // its extensions.
    return DecodeExtensions(in, log) && in.Left() == 0;
}

LogReadResult Decode(LogInput& in) {
    LogReadResult result;
    // The status starts as NoModel and moves on as reading gets further: an early return keeps it,
    // a failed body turns it into Damaged, and a complete log into Ok.
    result.status = LogReadStatus::NoModel;
    if (!in.Skip(kLogSignatureSize)) return result;
    auto modelLength = in.Number<std::uint32_t>();
    if (!modelLength) return result;
    auto model = in.Text(*modelLength, kLogModelMax);
    if (!model) return result;
    result.log.model = std::move(*model);
    if (!DecodeBody(in, result.log)) {
        // A damaged log keeps its model and nothing else. LoadRecoveryLogData compares the model
        // first, so that a log of another disk is reported as such even when it is also damaged,
        // and no half-read records can reach the session.
        RecoveryLog modelOnly;
        modelOnly.model = std::move(result.log.model);
        result.log = std::move(modelOnly);
        result.status = LogReadStatus::Damaged;
        return result;
    }
    result.status = LogReadStatus::Ok;
    return result;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// ---- pages ----

void Message(Session& s, const char* text, unsigned flags) { s.window.MessageBox(text, kAppCaption, flags); }

// The partition page again after a load that did not happen.
void BackToPartitionPage(Session& s) {
    WindowOps& w = s.window;
    w.DeleteAllItems(TreeId::Folder);
    s.fat.FolderList.Clear();
    w.Show(ctl::kFolderTreeView, false);
    w.Show(ctl::kDiskTreeView, true);
    s.state.WizardStep = kStepPartition;
}

void ShowBrowsePageForLog(Session& s) {
    WindowOps& w = s.window;
    for (int id : {ctl::kRawFileTypes, ctl::kRawEntireDisk, ctl::kRawSectorRange, ctl::kRawSearchStatus,
                   ctl::kRawStartSector, ctl::kRawEndSector, ctl::kRawStartStop, ctl::kRawRecoveredFiles,
                   ctl::kRawStartSectorCaption, ctl::kRawEndSectorCaption})
        w.Show(id, false);
    // Counts through the control numbers, so the controls between these two must keep consecutive
    // ids; a new id placed in that range would be hidden as well.
    for (int id = ctl::kStartSector; id <= ctl::kModeText; ++id) w.Show(id, false);
    for (int id : {ctl::kPartitionType, ctl::kSearchPartitions, ctl::kBack}) w.Show(id, false);
    w.Enable(ctl::kNext, true);
    RecordTable& list = s.tables.ResultList;
    list.SetColumns(FileRow::Columns());
    w.SetText(ctl::kCurrentFolderCaption, "Current Folder  :");
    w.Show(ctl::kCurrentFolderCaption, true);
    w.Show(ctl::kCurrentFolder, true);
    s.state.WizardStep = kStepBrowse;
    list.Clear();
    w.Enable(ctl::kNext, false);
}

// Decimal cells of one row written side by side into one buffer.
class NumberCells {
public:
    // The returned view points into text_, so the cells must stay alive until the row has been
    // inserted. Numbers are written one after another, and the earlier views stay valid.
    template <class T>
    std::string_view Add(T value) {
        char* at = text_.data() + used_;
        const auto r = std::to_chars(at, text_.data() + text_.size(), value);
        used_ = static_cast<std::size_t>(r.ptr - text_.data());
        return {at, static_cast<std::size_t>(r.ptr - at)};
    }

private:
    // Twenty characters are enough for 18446744073709551615 and for -9223372036854775808. A folder
    // row uses four numbers and a file row six, so neither fills the buffer.
    std::array<char, 8 * 20> text_{};  // room for eight 64-bit numbers
    std::size_t used_ = 0;
};

// Replaces the selection, the parameters and the two entry tables by the log.
// The log's records are used up as they go in, so that the records and the
// rows made of them are not both held whole.
void ApplyLog(Session& s, RecoveryLog& log) {
    ScanState& st = s.state;
    st.SearchMode = static_cast<std::int16_t>((st.SearchMode & ~0xFF) | log.searchMode);
    st.SearchMode = kModeStandard;  // a loaded log is browsed as a standard search
    // The number of the current disk is used, not the logged one: the model was compared before,
    // and the same disk may have another number now.
    st.Selection.DiskNumber = st.CurrentDisk;
    // The log holds just the low byte of the partition index, so the higher bits stay as they are:
    // 0x0105 with a logged 2 becomes 0x0102.
    st.Selection.PartitionIndex = (st.Selection.PartitionIndex & ~0xFFu) | log.partition;
    st.Selection.FileSystem = log.fileSystem;
    st.Selection.ModeText = log.modeText;
    st.Selection.StartSector = log.startSector;
    // On a disk of 1000 sectors, a logged end of 1500 is cut to 999 below. A disk size of 0 leaves
    // the logged end alone.
    st.Selection.EndSector = log.endSector;
    // The logged range is read no further than the disk goes.
    if (const std::uint64_t disk = CurrentDiskSectors(s); disk != 0 && st.Selection.EndSector >= disk)
        st.Selection.EndSector = disk - 1;
    // The log stores a file system name for the volume parameters but none for the computed ones,
    // so the present name is saved across the assignment, which would otherwise blank it.
    const std::string computedFs = st.ComputedParams.FileSystem;
    st.ComputedParams = log.computed;
    st.ComputedParams.FileSystem = computedFs;
    st.VolumeParams = log.volume;

    // Rows go in whole and in log order, their numbers written into one
    // buffer per row rather than a string per cell.
    RecordTable& folders = s.tables.FatEntryTable;
    folders.Clear();
    for (LogFolderRecord& f : log.folders) {
        NumberCells n;
        // Indexed by column number; a cell that is not set stays an empty view, as Deleted does
        // for a folder that is not deleted.
        std::array<std::string_view, col::Deleted + 1> row{};
        row[col::Name] = f.name;
        row[col::self] = n.Add(f.self);
        row[col::parent] = n.Add(f.parent);
        row[col::date] = n.Add(f.date);
        row[col::time] = n.Add(f.time);
        row[col::size] = "0";
        row[col::Type] = "FOLDER";
        // The deleted mark is kept, so that a deleted folder's files are still marked deleted.
        if (f.deleted) row[col::Deleted] = "1";
        folders.InsertWholeRow(folders.RowCount(), row);
        std::string().swap(f.name);  // freed as the table fills
    }
    // Swapping with an empty vector gives the memory back, which clear() would not do. The file
    // records are released in the same way.
    std::vector<LogFolderRecord>().swap(log.folders);
    RecordTable& files = s.tables.FatEntryTable2;
    files.Clear();
    for (LogFileRecord& f : log.files) {
        NumberCells n;
        std::array<std::string_view, col::Deleted + 1> row{};
        row[col::Name] = f.name;
        row[col::sector] = n.Add(f.sector);
        row[col::self] = n.Add(f.self);
        row[col::parent] = n.Add(f.parent);
        row[col::date] = n.Add(f.date);
        row[col::size] = n.Add(f.size);
        row[col::Type] = "FILE";
        row[col::Deleted] = n.Add(f.deleted);
        files.InsertWholeRow(files.RowCount(), row);
        std::string().swap(f.name);
    }
    std::vector<LogFileRecord>().swap(log.files);
    // Cleared for every log, so that the volume of an earlier exFAT scan does not outlive the
    // loading of an NTFS or FAT log.
    s.exfat.Clear();
    if (log.exfatVolume) {
        s.exfat.volume = std::move(*log.exfatVolume);
        // Entry i belongs to row i of FatEntryTable2, which holds because DecodeExfat demands
        // equal counts and the rows went in in log order.
        s.exfat.files = std::move(log.exfatFiles);
    }
}

// write may accept fewer bytes than asked, so the loop goes on from where it stopped. An
// interruption by a signal is retried; any other error ends the writing.
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

// Lays down the fields in the sequence that Decode and DecodeBody read them, so a change here
// needs the same change there. Texts are cut first and their lengths taken from the cut form,
// which keeps each length in step with the bytes that follow it.
std::vector<std::uint8_t> EncodeRecoveryLog(const RecoveryLog& log) {
    ByteWriter w;
    w.Bytes(std::string_view(kLogSignature, kLogSignatureSize));
    const std::string model = Fit(log.model, kLogModelMax);
    w.U32(static_cast<std::uint32_t>(model.size()));
    w.Bytes(model);
    w.U8(log.searchMode);
    w.U8(log.disk);
    w.U8(log.diskNumber);
    w.U8(log.partition);
    WriteShortText(w, log.fileSystem);
    WriteShortText(w, log.modeText);
    w.U64(log.startSector);
    w.U64(log.endSector);
    WriteFatParams(w, log.computed);
    WriteNtfsParams(w, log.computed);
    WriteFatParams(w, log.volume);
    WriteNtfsParams(w, log.volume);
    // The cut name decides below whether files are stored. The decoder sees nothing but this cut
    // form, so both sides take the same branch.
    const std::string volumeFs = Fit(log.volume.FileSystem, kLogShortTextMax);
    w.U8(static_cast<std::uint8_t>(volumeFs.size()));
    w.Bytes(volumeFs);
    w.U32(static_cast<std::uint32_t>(log.folders.size()));
    for (const LogFolderRecord& f : log.folders) {
        const std::string name = Fit(f.name, kLogNameMax);
        w.U32(static_cast<std::uint32_t>(name.size()) + kFolderRecordFixed);
        w.Bytes(name);
        w.U32(f.self);
        w.U32(f.parent);
        w.I64(f.date);
        w.I64(f.time);
        w.U8(f.deleted);
    }
    const bool filesStored = FilesStored(volumeFs);
    if (filesStored) {
        w.U32(static_cast<std::uint32_t>(log.files.size()));
        for (const LogFileRecord& f : log.files) {
            const std::string name = Fit(f.name, kLogNameMax);
            w.U32(static_cast<std::uint32_t>(name.size()));
            w.Bytes(name);
            w.U32(static_cast<std::uint32_t>(f.sector));
            w.U32(f.self);
            w.U32(f.parent);
            w.I64(f.date);
            w.U32(static_cast<std::uint32_t>(f.size));
            w.U32(f.deleted);
        }
    }
    // One value above 32 bits is enough to add the extension, which then repeats all parameters
    // and the sector and size of all stored files. A sector of 0x100000005 is 5 in its record and
    // whole in the extension. File values count only when files are stored.
    bool fits = ParamsFit(log.computed) && ParamsFit(log.volume);
    if (filesStored)
        for (const LogFileRecord& f : log.files) fits = fits && Fits32(f.sector) && Fits32(f.size);
    if (!fits) {
        w.Bytes(std::string_view(kLogWideTag, kLogWideTagSize));
        w.U32(1);
        for (const FsParams* p : {&log.computed, &log.volume}) {
            for (auto field : kFatFields) w.U64(p->*field);
            for (auto field : kNtfsFields) w.U64(p->*field);
        }
        const std::size_t files = filesStored ? log.files.size() : 0;
        w.U32(static_cast<std::uint32_t>(files));
        for (std::size_t i = 0; i < files; ++i) {
            w.U64(log.files[i].sector);
            w.U64(log.files[i].size);
        }
    }
    // Must stay after the wide extension, because DecodeExtensions refuses a wide one that comes
    // after exFAT data.
    if (volumeFs == "exFAT" && log.exfatVolume) {
        const ExfatVolumeState& v = *log.exfatVolume;
        const std::string label = Fit(v.label, kLogNameMax);
        // As many as the file records, so that each record finds its own.
        const std::size_t files = log.files.size();
        w.Bytes(std::string_view(kLogExfatTag, kLogWideTagSize));
        w.U32(1);
        // Counts the bytes after this number: five 64-bit and three 32-bit fields, five single
        // bytes, the label with its 2-byte length, the 4-byte count and the file records. The
        // label "DATA" gives 40 + 12 + 5 + 2 + 4 + 4 = 67 before the records. DecodeExfat refuses
        // any difference, so a new field must be added here too.
        w.U64(5 * 8 + 3 * 4 + 5 + 2 + label.size() + 4 + std::uint64_t(files) * kLogExfatFileBytes);
        w.U64(v.volumeStart);
        w.U64(v.volumeSectors);
        w.U64(v.fatStart);
        w.U64(v.fatSectors);
        w.U64(v.heapStart);
        w.U32(v.clusterCount);
        w.U32(v.rootCluster);
        w.U32(v.serialNumber);
        w.U8(v.sectorShift);
        w.U8(v.clusterShift);
        w.U8(v.fatCount);
        w.U8(v.activeFat);
        w.U8((v.fromBackup ? 1 : 0) | (v.rebuilt ? 2 : 0));
        w.U16(static_cast<std::uint16_t>(label.size()));
        w.Bytes(label);
        w.U32(static_cast<std::uint32_t>(files));
        for (std::size_t i = 0; i < files; ++i) {
            // A file without exFAT data gets a default record instead of being left out, which
            // keeps the later records at their positions.
            const ExfatFileRecord f = i < log.exfatFiles.size() ? log.exfatFiles[i] : ExfatFileRecord{};
            w.U64(f.dataLength);
            w.U64(f.validDataLength);
            w.U32(f.firstCluster);
            w.U16(f.attributes);
            w.U8(f.streamFlags);
            w.U8(f.deleted ? 1 : 0);
            w.I64(f.modified);
        }
    }
    return w.Take();
}

LogReadResult DecodeRecoveryLog(std::span<const std::uint8_t> bytes) {
    LogInput in(bytes);
    return Decode(in);
}

LogReadResult ReadRecoveryLogFile(const std::string& path) {
    LogReadResult failed;
    failed.status = LogReadStatus::OpenFailed;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return failed;
    struct stat st {};
    // The size reported here bounds all reading, so anything but a regular file is refused: a pipe
    // or a device has no meaningful size.
    if (::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return failed;
    LogInput in(file.get(), static_cast<std::uint64_t>(st.st_size));
    return Decode(in);
}

// Copies the session's results without changing them. Folders come from the folder list and files
// from the second entry table. The casts keep the low byte of the mode, the disk numbers and the
// partition, which is all the format has room for.
RecoveryLog CaptureRecoveryLog(const Session& s) {
    const ScanState& st = s.state;
    RecoveryLog log;
    log.model = st.DiskModel;
    log.searchMode = static_cast<std::uint8_t>(st.SearchMode);
    log.disk = static_cast<std::uint8_t>(st.CurrentDisk);
    log.diskNumber = static_cast<std::uint8_t>(st.Selection.DiskNumber);
    log.partition = static_cast<std::uint8_t>(st.Selection.PartitionIndex);
    log.fileSystem = st.Selection.FileSystem;
    log.modeText = st.Selection.ModeText;
    log.startSector = st.Selection.StartSector;
    log.endSector = st.Selection.EndSector;
    log.computed = st.ComputedParams;
    log.volume = st.VolumeParams;
    log.folders.reserve(s.fat.FolderList.Count());
    for (const FolderNode& node : s.fat.FolderList)
        log.folders.push_back({node.name, node.self, node.parent, node.date, node.time, node.deleted ? std::uint8_t(1) : std::uint8_t(0)});
    if (FilesStored(st.VolumeParams.FileSystem)) {
        const RecordTable& t = s.tables.FatEntryTable2;
        const int rows = t.RowCount();
        log.files.reserve(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            EntryRow row = EntryRow::Read(t, i);
            LogFileRecord f;
            f.sector = row.SectorValue();
            f.self = row.SelfNumber();
            f.parent = row.ParentNumber();
            f.date = row.DateValue();
            f.size = row.SizeValue();
            f.deleted = row.DeletedValue();
            // The name is moved out last, after the row's values have been read.
            f.name = std::move(row.name);
            log.files.push_back(std::move(f));
        }
    }
    if (st.VolumeParams.FileSystem == "exFAT" && s.exfat.volume.known) {
        log.exfatVolume = s.exfat.volume;
        log.exfatFiles = s.exfat.files;
    }
    return log;
}

// Returns 1 when path holds the new bytes and 0 when it was left as it was. The bytes go into a
// temporary file in the same folder, since a rename replaces a file in one step only within a file
// system.
int WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (path.empty() || path.back() == '/') return 0;
    const std::size_t slash = path.rfind('/');
    // "scan.WNF" gives ".", "/scan.WNF" gives "/", and "/a/scan.WNF" gives "/a".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    // Shared by all calls in the process: together with the process id it keeps two saves running
    // at once from choosing the same temporary name.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Short, so that a target name near the length limit still has one.
        temp = folder + "/.wnf" + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        // O_EXCL makes the open fail rather than take over a file that is already there. That case
        // alone moves on to the next number; other errors end the attempt at once.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return 0;
    }
    if (fd < 0) return 0;
    // The contents are flushed before the rename, so that after a crash the final name does not
    // stand for data that never reached the disk.
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return 0;
    }
    // The rename itself is made durable with the folder.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure from here on is not reported, because the file is already complete under its final
    // name.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return 1;
}

// Changes the file name and leaves the folder part alone: "/home/Scan" becomes "/home/SCAN.WNF"
// with extensionAdded set, and "/home/a.txt" becomes "/home/A.TXT" with extensionValid false.
LogSavePath MakeLogSavePath(const std::string& chosen) {
    const std::size_t slash = chosen.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::string name = AsciiUpper(std::string_view(chosen).substr(nameAt));
    LogSavePath result;
    if (name.find('.') == std::string::npos) {
        name += ".WNF";
        result.extensionAdded = true;
    }
    result.extensionValid = EndsWith(name, "WNF");
    result.path = chosen.substr(0, nameAt) + name;
    return result;
}

int WriteRecoveryLog(Session& s, const std::string& path) {
    s.save.SaveDestination = path;
    const std::vector<std::uint8_t> bytes = EncodeRecoveryLog(CaptureRecoveryLog(s));
    if (!WriteFileReplacing(path, bytes)) {
        Message(s, kUnableToOpen, kErrorBox);
        return 0;
    }
    return 1;
}

// Asks until a usable path is chosen, the dialog is cancelled or the writing fails. A wrong
// extension or a declined overwrite leads back to the dialog. Cancelling clears RecoverySaved,
// while a failed write leaves it as it was.
int SaveRecoveryLog(Session& s) {
    WindowOps& w = s.window;
    if (s.state.VolumeParams.FileSystem == "FAT12") {
        w.MessageBox(kFloppyRefused, "Error", kErrorBox);
        return 0;
    }
    for (;;) {
        std::optional<std::string> chosen = w.AskLogFile(true);
        if (!chosen) {
            s.state.RecoverySaved = false;
            return 0;
        }
        const LogSavePath target = MakeLogSavePath(*chosen);
        if (!target.extensionValid) {
            Message(s, kInvalidExtension, kErrorBox);
            continue;
        }
        // The dialog asked about the path as chosen; a path changed here
        // (case, extension) has not been asked about.
        struct stat st {};
        if (target.path != *chosen && ::stat(target.path.c_str(), &st) == 0 &&
            w.MessageBox(target.path + kOverwriteQuestion, kAppCaption, kMbYesNo | kMbSystemModal) != kIdYes)
            continue;
        if (!WriteRecoveryLog(s, target.path)) return 0;
        s.state.RecoverySaved = true;
        return 1;
    }
}

// Runs before the loading thread starts. Setting the step to browse makes LoadLogCommand ignore a
// second request while the load is under way, and the folder tree stays disabled until
// LoadRecoveryLogData has filled it.
void PrepareLogLoad(Session& s) {
    WindowOps& w = s.window;
    w.Show(ctl::kDiskTreeView, false);
    w.DeleteAllItems(TreeId::Folder);
    s.fat.FolderList.Clear();
    w.Show(ctl::kFolderTreeView, true);
    w.Enable(ctl::kFolderTreeView, false);
    s.state.WizardStep = kStepBrowse;
}

int LoadRecoveryLogFrom(Session& s, const std::string& path) {
    // The dialog opened here is closed by LoadRecoveryLogData, on success as well as in its
    // abandon path.
    s.window.ShowWaitDialog();
    return LoadRecoveryLogData(s, ReadRecoveryLogFile(path));
}

int LoadRecoveryLogData(Session& s, LogReadResult read) {
    WindowOps& w = s.window;
    const std::int16_t previousMode = s.state.SearchMode;
    s.state.SearchMode = kModeStandard;
    // The common way out for a load that fails: it closes the wait dialog before showing the
    // message, then restores the page and the search mode. It is used only before ApplyLog,
    // because the session's earlier results are gone after that.
    auto abandon = [&](const char* text, unsigned flags) {
        w.CloseWaitDialog();
        Message(s, text, flags);
        BackToPartitionPage(s);
        s.state.SearchMode = previousMode;
        return 0;
    };

    switch (read.status) {
        case LogReadStatus::OpenFailed: return abandon(kUnableToOpen, kMbSystemModal);
        case LogReadStatus::NoModel: return abandon(kErrorInFile, kMbSystemModal);
        // A damaged log is not rejected yet, since its model still has to be compared with the
        // current disk.
        case LogReadStatus::Damaged:
        case LogReadStatus::Ok: break;
    }
    if (read.log.model != s.state.DiskModel) return abandon(kWrongDisk, kErrorBox);
    if (read.status != LogReadStatus::Ok) return abandon(kErrorInFile, kMbSystemModal);

    ApplyLog(s, read.log);
    ShowBrowsePageForLog(s);
    const std::string& fs = s.state.VolumeParams.FileSystem;
    // The log keeps no states: they are judged again from the disk.
    if (fs == "NTFS") {
        const FsParams& v = s.state.VolumeParams;
        // Record sizes of 4 and 8 sectors are taken as logged; any other value counts as 2, the
        // usual 1024 bytes in 512-byte sectors.
        const std::uint64_t recordSectors = v.MftRecordSectors == 8 || v.MftRecordSectors == 4 ? v.MftRecordSectors : 2;
        // Record 6 of the MFT describes the NTFS cluster bitmap. With MftStart 2048 and 2 sectors
        // per record it lies at 2048 + 12 = 2060. An MftStart of 0 passes 0 instead of a position
        // counted from the start of the disk.
        ReadNtfsAllocation(s, v.MftStart ? v.MftStart + 6 * recordSectors : 0);
        AssessNtfsFileRows(s);
    } else if (fs == "exFAT") {
        AssessExfatFiles(s);
    } else {
        ReadFatAllocation(s);
    }
    // The tree is built from the folder rows that ApplyLog inserted. A file system not named here
    // gets no tree.
    if (fs == "NTFS")
        BuildFolderTree(s, s.tables.FatEntryTable, ctl::kProgress, FolderTreeVariant::Ntfs);
    else if (fs == "FAT16" || fs == "FAT32")
        BuildFolderTree(s, s.tables.FatEntryTable, ctl::kProgress, FolderTreeVariant::Log);
    else if (fs == "exFAT")
        BuildFolderTree(s, s.tables.FatEntryTable, ctl::kProgress, FolderTreeVariant::Exfat);
    w.Enable(ctl::kFolderTreeView, true);
    w.Show(ctl::kLoadLog, false);
    for (int id : {ctl::kBack, ctl::kSave, ctl::kSaveLog}) w.Show(id, true);
    w.CloseWaitDialog();
    return 1;
}

// Cancelling the dialog must undo what PrepareLogLoad did, hence the return to the partition page.
int LoadRecoveryLog(Session& s) {
    std::optional<std::string> path = s.window.AskLogFile(false);
    if (!path) {
        BackToPartitionPage(s);
        return 0;
    }
    return LoadRecoveryLogFrom(s, *path);
}

int SaveLogCommand(Session& s) {
    if (s.state.SearchMode == kModeRaw) {
        Message(s, kRawModeRefused, kErrorBox);
        return 0;
    }
    if (s.state.WizardStep != kStepBrowse) return 0;
    return SaveRecoveryLog(s);
}

// A refused command returns an empty thread, which is not joinable. Otherwise the caller must join
// or detach the result, and the session must outlive the thread, which holds a reference to it.
std::thread LoadLogCommand(Session& s) {
    if (s.state.SearchMode == kModeRaw) {
        Message(s, kRawModeRefused, kErrorBox);
        return {};
    }
    if (s.state.WizardStep != kStepPartition) return {};
    PrepareLogLoad(s);
    return std::thread([&s] { LoadRecoveryLog(s); });
}

}  // namespace salvora
