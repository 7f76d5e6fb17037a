#include "raw/raw_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "output/dest_file.h"
#include "output/destination.h"
#include "raw/carve_types.h"
#include "raw/compound_extent.h"
#include "raw/media_extent.h"
#include "raw/signatures.h"
#include "raw/zip_extent.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace {

constexpr const char* kCountTexts[4] = {
    "Total Word File(s) Recovered :  ",
    "Total Excel File(s) Recovered :  ",
    "Total PowerPoint File(s) Recovered :  ",
    "Total Zip File(s) Recovered :  ",
};
// Parses that end in nothing may together do this much work per byte of the
// range, half of it up front and half earned window by window: a disk of
// crafted headers costs time in proportion to its size, and a lone large
// file early in the range still has the budget to be followed to its end.
constexpr std::uint64_t kCreditPerByte = 2;

bool Stopped(Session& s) { return s.StopRequested() || s.raw.ShuttingDown.load(); }

void Error(Session& s, const char* text) { s.window.MessageBox(text, kAppCaption, kErrorBox); }

const RawTypeInfo* TypeInfo(int type) {
    const auto& types = RawTypes();
    return type >= 0 && static_cast<std::size_t>(type) < types.size() ? &types[static_cast<std::size_t>(type)] : nullptr;
}

void EnableChoices(Session& s, bool enabled) {
    s.window.Enable(ctl::kRawFileTypes, enabled);
    s.window.Enable(ctl::kRawEntireDisk, enabled);
    s.window.Enable(ctl::kRawSectorRange, enabled);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The destination must take files: its missing folders are made, and a
// probe file of a fresh name is created and removed (a user's file is never
// touched).
bool DestinationUsable(const std::string& dest) {
    if (!IsFolder(dest)) CreateFolderChain(dest);
    std::string probe = JoinPath(dest, "tempFileXXXXXX");
    int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The window in one request when the disk gives all of it at once; else
// false, and the window is read in the usual requests of 20 sectors, whose
// failures the bad-sector policy handles. The outcome is the same either way;
// one request costs a fortieth of the system calls.
bool ReadWindowAtOnce(Session& s, std::uint64_t lba, std::uint8_t* out) {
    return ReadSectorsAtOnce(s, lba, kWindowSectors, out);
}

// The highest number among the carved files a folder holds.
std::uint32_t HighestNumber(const std::string& folder) {
    std::uint32_t best = 0;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    while (const dirent* e = ::readdir(d)) best = std::max(best, CarvedNumber(e->d_name));
    ::closedir(d);
    return best;
}

// Where a run goes on numbering: past every carved file already in the
// destination and its family folders, so a second run never meets the
// first one's names.
std::uint32_t NextFreeNumber(const std::string& dest) {
    std::uint32_t best = HighestNumber(dest);
    for (int f = 0; f < kRawFamilyCount; ++f)
        best = std::max(best, HighestNumber(JoinPath(dest, RawFamilyFolder(static_cast<RawFamily>(f)))));
    return best;
}

// Creates a carved file exclusively: never over an existing name, never
// through a link. Takes `number` or the next free one after it (number is
// updated); `rel` gets the name below the destination.
Fd CreateCarved(Session& s, const std::string& stem, RawFamily family, bool damaged, std::uint32_t& number,
                std::string& rel) {
    const std::string& dest = s.save.SaveDestination;
    Fd dir(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return Fd();
    std::string folder;
    if (s.raw.FilesInRun >= kFlatFiles) {
        folder = RawFamilyFolder(family);
        ::mkdirat(dir.fd, folder.c_str(), 0777);
        Fd sub(::openat(dir.fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.fd < 0) return Fd();
        dir = std::move(sub);
    }
    for (int tries = 0; tries < 100000 && number != 0; ++tries, ++number) {
        const std::string name = CarvedName(stem, number, damaged);
        Fd file(::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.fd >= 0) {
            rel = folder.empty() ? name : folder + "/" + name;
            ++s.raw.FilesInRun;
            if (number > s.raw.FileNumber) s.raw.FileNumber = number;
            return file;
        }
        if (errno != EEXIST) return Fd();
    }
    return Fd();
}

int StartRun(Session& s) {
    if (s.raw.Worker.joinable()) s.raw.Worker.join();
    const RawRequest& req = s.raw.Request;
    if (!RawRequestAcceptable(s)) return 0;
    if (!ChooseSaveDestination(s) || s.save.SaveDestination.empty()) return 0;
    if (!DestinationUsable(s.save.SaveDestination)) {
        Error(s, "Unable to Create Directory");
        return 0;
    }

    s.window.SetText(ctl::kRawStartStop, kRawStopCaption);
    EnableChoices(s, false);
    if (!req.entireDisk) {
        s.window.Enable(ctl::kRawStartSector, false);
        s.window.Enable(ctl::kRawEndSector, false);
    }
    s.window.SetText(ctl::kRawSearchStatus, "Searching Disk - " + Dec(s.state.CurrentDisk));
    s.ClearStop();
    s.raw.ResetRun();
    s.raw.RangeMode = !req.entireDisk;
    s.state.RawRecoveryWorker = true;
    s.raw.Worker = std::thread([&s] { RawScan(s); });
    return 1;
}

int StopRun(Session& s) {
    if (s.window.MessageBox("Do you want to terminate this process?", kAppCaption,
                            kMbYesNo | kMbSystemModal | kMbIconQuestion) != kIdYes)
        return 0;
    if (s.raw.RangeMode) {
        s.window.Enable(ctl::kRawStartSector, true);
        s.window.Enable(ctl::kRawEndSector, true);
    }
    // The worker sees the flag before its next read, keeps what it wrote and
    // resets its own per-run state as it ends.
    s.RequestStop();
    s.window.Show(ctl::kRawProgress, false);
    s.window.SetText(ctl::kRawSearchStatus, "");
    s.window.SetText(ctl::kRawStartStop, kRawStartCaption);
    s.window.Enable(ctl::kBack, true);
    s.window.SetProgressText(ctl::kRawProgress, std::string("0") + " % Completed");
    EnableChoices(s, true);
    s.tables.RecoveredFilesList.Clear();
    return 1;
}

int FinishScan(Session& s) {
    s.window.SetText(ctl::kRawStartStop, kRawFinishedCaption);
    s.window.SetText(ctl::kRawSearchStatus, "");
    s.window.SetProgress(ctl::kRawProgress, 0);
    s.window.Show(ctl::kRawProgress, false);
    EnableChoices(s, true);
    s.window.Enable(ctl::kBack, true);
    // The range edits were disabled at the start; give them back.
    if (s.raw.RangeMode) {
        s.window.Enable(ctl::kRawStartSector, true);
        s.window.Enable(ctl::kRawEndSector, true);
    }
    s.tables.RecoveredFilesList.Clear();
    s.raw.ResetRun();
    s.state.RawRecoveryWorker = false;
    return 0;
}

}  // namespace

bool RawRequestAcceptable(Session& s) {
    const RawRequest& req = s.raw.Request;
    if (std::none_of(req.types.begin(), req.types.end(), [](bool b) { return b; })) {
        s.window.MessageBox("Please select file type for recovery", kAppCaption, kMbIconInformation | kMbSystemModal);
        return false;
    }
    if (req.entireDisk) return true;
    if (req.start >= req.end) {
        Error(s, "Start sector should be less than End sector");
        return false;
    }
    if (req.end > RawDiskSectors(s)) {
        Error(s, "Invalid End Sector");
        return false;
    }
    return true;
}

void FillFileTypeChecklist(Session& session) {
    RecordTable& list = session.tables.FileTypeChecklist;
    if (list.RowCount() != 0) return;
    for (const ChecklistRow& row : ChecklistRows()) list.AppendRow(row.text);
}

RawTypeSet CheckedRawTypes(Session& session) {
    RawTypeSet types{};
    const RecordTable& list = session.tables.FileTypeChecklist;
    const auto& rows = ChecklistRows();
    for (std::size_t r = 0; r < rows.size() && static_cast<int>(r) < list.RowCount(); ++r) {
        if (!list.IsRowChecked(static_cast<int>(r))) continue;
        if (rows[r].type >= 0) {
            types[static_cast<std::size_t>(rows[r].type)] = true;
            continue;
        }
        for (const ChecklistRow& member : rows)
            if (member.type >= 4 && member.family == rows[r].family) types[static_cast<std::size_t>(member.type)] = true;
    }
    return types;
}

std::uint64_t RawDiskSectors(Session& session) {
    const std::string path = ExaminedPath(session);
    auto provider = session.disk.Provider();
    auto src = (provider && !path.empty()) ? provider->Open(path) : nullptr;
    const std::uint64_t sectors = src ? src->Size() / 512 : 0;
    return sectors != 0 ? sectors : session.raw.DiskSectors;
}

std::string RawOutputPath(const std::string& destination, int type, std::uint32_t number) {
    const RawTypeInfo* info = TypeInfo(type);
    if (!info) return {};
    return JoinPath(destination, CarvedName(info->stem, number, false));
}

int RawRecoveryCommand(Session& session) {
    if (session.state.RawRecoveryWorker.load()) return StopRun(session);
    return StartRun(session);
}

std::string PrepareRawDestination(Session& session, const std::string& folder) {
    if (folder.empty()) return kUnableToCreateFolder;
    // The closest folder that exists is checked before anything is made below it.
    std::string existing = folder;
    while (!IsFolder(existing)) {
        struct stat st {};
        if (::lstat(existing.c_str(), &st) == 0) return kUnableToCreateFolder + folder;  // a file in the way
        const std::size_t slash = existing.find_last_of('/', existing.size() > 1 ? existing.size() - 2 : 0);
        if (slash == std::string::npos) {
            existing = ".";
            break;
        }
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    std::string refused = CheckSaveDestination(session, existing);
    if (!refused.empty()) {
        // Said of the folder asked for.
        const std::size_t at = refused.rfind(existing);
        if (at != std::string::npos && at + existing.size() == refused.size()) refused = refused.substr(0, at) + folder;
        return refused;
    }
    CreateFolderChain(folder);
    return IsFolder(folder) ? "" : kUnableToCreateFolder + folder;
}

bool RawScanRunning(Session& session) { return session.state.RawRecoveryWorker.load(); }

void WaitRawScan(Session& session) {
    if (session.raw.Worker.joinable() && session.raw.Worker.get_id() != std::this_thread::get_id())
        session.raw.Worker.join();
}

namespace {

// Counts a file of `type` in RecoveredFilesList (making the rows with the
// first file of the run); false when its type is not asked for.
bool CountFile(Session& s, int type, bool damaged) {
    const RawTypeInfo* info = TypeInfo(type);
    RawState& raw = s.raw;
    if (!info || !raw.Request.types[static_cast<std::size_t>(type)]) return false;  // the number stays used
    const std::size_t t = static_cast<std::size_t>(type);
    if (damaged) ++raw.DamagedFound[t];
    const bool kept = !(damaged && raw.Request.dropDamaged);
    if (kept) ++raw.FilesWritten[t];
    else raw.AddDropped(type);
    RecordTable& list = s.tables.RecoveredFilesList;
    auto text = [&](std::size_t k) {
        if (k < 4) return kCountTexts[k] + Dec(raw.FilesWritten[k]);
        std::string line = std::string("Total ") + RawTypes()[k].label + " File(s) Recovered :  " + Dec(raw.FilesWritten[k]);
        if (raw.DamagedFound[k] != 0)
            line += " (" + Dec(raw.DamagedFound[k]) + (raw.Request.dropDamaged ? " damaged dropped)" : " damaged)");
        return line;
    };
    if (!raw.FirstFileWritten) {
        list.Clear();
        int row = 0;
        for (std::size_t k = 0; k < RawTypes().size(); ++k) {
            if (!raw.Request.types[k]) continue;
            raw.ListRow[k] = row++;
            list.AppendRow(k < 4 ? std::string(kCountTexts[k]) + "0" : text(k));
        }
        raw.FirstFileWritten = true;
    }
    if (raw.ListRow[t] >= 0) list.SetCell(raw.ListRow[t], 0, text(t));
    return kept;
}

// Copies `bytes` from sector `start` on, `chunk` sectors per read; with
// `cap`, stops once more than that has been counted after the first chunk.
// Returns whether the copy ran to its end (or the cap); `written` gets the
// bytes that reached the file.
bool CopyOut(Session& s, int fd, std::uint64_t start, std::uint64_t bytes, std::uint32_t chunk, std::uint64_t cap,
             std::uint64_t& written) {
    std::vector<std::uint8_t> buf(std::size_t(chunk) * 512);
    std::uint64_t counted = 0;
    written = 0;
    for (std::uint64_t sector = start; written < bytes;) {
        const std::uint64_t left = bytes - written;
        const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, (left + 511) / 512));
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t(count) * 512));
        if (cap != 0 && sector != start) {
            counted += std::uint64_t(count) * 512;
            if (counted > cap) return true;
        }
        if (Stopped(s)) return false;
        ReadSectors(s, sector, count, buf.data());
        if (!WriteAll(fd, buf.data(), n)) return false;
        written += n;
        sector += count;
        if (sector == 0) break;  // wrapped past the last LBA
    }
    return true;
}

// A source over the disk from sector `start` to the range's end: reads go
// through the sector reader in aligned blocks of 128 sectors.
ExtentSource DiskSource(Session& s, std::uint64_t start, std::uint64_t rangeEnd) {
    constexpr std::uint32_t kBlock = 128;
    struct Cache {
        std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kBlock * 512);
        std::uint64_t lba = UINT64_MAX;
        std::uint32_t sectors = 0;
        bool ok = false;
    };
    auto cache = std::make_shared<Cache>();
    ExtentSource src;
    src.limit = (rangeEnd - start) * 512;
    src.read = [&s, cache, start, rangeEnd](std::uint64_t offset, std::uint8_t* out, std::size_t len) {
        std::uint64_t at = start * 512 + offset;
        while (len > 0) {
            const std::uint64_t lba = at / 512 / kBlock * kBlock;
            if (cache->lba != lba) {
                if (Stopped(s)) return false;
                cache->lba = lba;
                cache->sectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlock, rangeEnd - lba));
                cache->ok = ReadSectors(s, lba, cache->sectors, cache->data.data()) != 0;
            }
            if (!cache->ok) return false;
            const std::size_t from = static_cast<std::size_t>(at - lba * 512);
            const std::size_t n = std::min<std::size_t>(len, std::size_t(cache->sectors) * 512 - from);
            std::memcpy(out, cache->data.data() + from, n);
            out += n;
            at += n;
            len -= n;
        }
        return true;
    };
    return src;
}

// Work of a parse beyond what it claims comes out of the run's credit.
void Charge(RawState& raw, std::uint64_t spent, std::uint64_t claimed) {
    const std::uint64_t over = spent > claimed ? spent - claimed : 0;
    raw.ParseCredit = raw.ParseCredit > over ? raw.ParseCredit - over : 0;
}

void AddCredit(RawState& raw, std::uint64_t bytes) {
    const std::uint64_t add = bytes > UINT64_MAX / kCreditPerByte ? UINT64_MAX / 2 : bytes * kCreditPerByte / 2;
    raw.ParseCredit = raw.ParseCredit > UINT64_MAX - add ? UINT64_MAX : raw.ParseCredit + add;
}

// Writes `length` bytes from sector `start` as a carved file; records it.
int WriteCarved(Session& s, std::uint64_t start, std::uint64_t length, int type, const std::string& stem, bool damaged,
                CarveCheck check, std::uint32_t number, std::uint32_t chunk, std::uint64_t cap) {
    const RawTypeInfo* info = TypeInfo(type);
    if (!CountFile(s, type, damaged)) return 0;
    std::string rel;
    Fd fd = CreateCarved(s, stem, info->family, damaged, number, rel);
    if (fd.fd < 0) return 0;
    std::uint64_t written = 0;
    const bool complete = CopyOut(s, fd.fd, start, length, chunk, cap, written);
    CarvedFile f{rel, type, start, written, check == CarveCheck::Whole, check, false};
    f.shortWrite = !complete || (cap == 0 && written < length);
    s.raw.AddCarved(std::move(f));
    return complete ? 1 : 0;
}

}  // namespace

int WriteRecoveredFile(Session& s, std::uint64_t start, std::uint64_t end, int type, std::uint32_t number) {
    if (!ClassifyCompound(s, type, start, end)) return 0;
    const RawTypeInfo* info = TypeInfo(type);
    if (!info) return 0;
    // Whole sectors start...end; compound documents at most to the cap.
    const std::uint64_t sectors = end - start + 1;
    const std::uint64_t bytes = sectors > (UINT64_MAX / 512) ? UINT64_MAX : sectors * 512;
    return WriteCarved(s, start, bytes, type, info->stem, false, CarveCheck::Estimated, number, kReadSectors,
                       type != kRawZip ? kCompoundCap : 0);
}

std::optional<ExactFile> ExactExtent(Session& s, std::uint64_t start, int pair, std::uint64_t rangeEnd,
                                     std::uint64_t budget, std::uint64_t* spent) {
    if (spent) *spent = 0;
    if (start >= rangeEnd || pair < 0 || (pair > kLastCompoundPair && pair != kZipPair)) return std::nullopt;
    ExtentSource src = DiskSource(s, start, rangeEnd);
    src.budget = budget;
    struct Report {
        const ExtentSource& src;
        std::uint64_t* out;
        ~Report() {
            if (out) *out = src.spent;
        }
    } report{src, spent};

    ExactFile file;
    if (pair <= kLastCompoundPair) {
        auto doc = ParseCompoundExtent(src);
        if (!doc) return std::nullopt;
        switch (doc->kind) {
            case CompoundKind::Word: file.type = kRawWord; break;
            case CompoundKind::Excel: file.type = kRawExcel; break;
            case CompoundKind::PowerPoint: file.type = kRawPowerPoint; break;
            default: return std::nullopt;  // not a type of ours: the markers decide as before
        }
        file.length = doc->length;
        file.stem = TypeInfo(file.type)->stem;
        file.extension = "." + file.stem;
        return file;
    }
    auto zip = ParseZipExtent(src);
    if (!zip) return std::nullopt;
    file.type = kRawZip;
    file.length = zip->length;
    file.stem = "ZIP";
    if (s.raw.AnyZip.load()) {
        switch (zip->content) {
            case ZipContent::WordprocessingML: file.stem = "DOCX"; break;
            case ZipContent::SpreadsheetML: file.stem = "XLSX"; break;
            case ZipContent::PresentationML: file.stem = "PPTX"; break;
            case ZipContent::Plain: break;
        }
    }
    file.extension = "." + file.stem;
    return file;
}

int WriteExactFile(Session& s, std::uint64_t start, const ExactFile& file, std::uint32_t number) {
    return WriteCarved(s, start, file.length, file.type, file.stem, file.damaged,
                       file.damaged ? CarveCheck::Damaged : CarveCheck::Whole, number, 256, 0);
}

namespace {

// Formats whose length comes from size fields (of the file, its packets or
// frames) with nothing of the content checked:
// a file cut short among others would swallow the next ones.
bool SizedOnly(int type) {
    return type == kRawBmp || type == kRawWebp || type == kRawAvi || type == kRawWav || type == kRawTiff ||
           type == kRawHeic || type == kRawMp4 || type == kRawM4a || type == kRawMkv || type == kRawMpeg ||
           type == kRawMp3;
}

// The first sector after `start` and before start + sectors that starts a
// file the scan looks for, or 0. Pictures and raws embed JPEG previews, so
// a JPEG start inside a TIFF or ISO media file is not taken for another file.
std::uint64_t FirstHeaderInside(Session& s, std::uint64_t start, std::uint64_t sectors, const RawTypeSet& media,
                                int type) {
    constexpr std::uint32_t kBlock = 128;
    RawTypeSet wanted = media;
    if (type == kRawTiff || type == kRawHeic || type == kRawMp4 || type == kRawM4a) wanted[kRawJpeg] = false;
    // A stream's own packs, packets and frames fall on sector starts now and then.
    if (type == kRawMpeg || type == kRawMp3) wanted[static_cast<std::size_t>(type)] = false;
    std::vector<std::uint8_t> buf(std::size_t(kBlock) * 512);
    const bool anyZip = s.raw.AnyZip.load();
    for (std::uint64_t at = start + 1; at < start + sectors && !Stopped(s); at += kBlock) {
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlock, start + sectors - at));
        if (!ReadSectors(s, at, n, buf.data())) continue;
        const HeaderList h = FindHeaders({buf.data(), std::size_t(n) * 512}, at, anyZip, &wanted);
        if (h.count() > 0) return h.sectors[0];
    }
    return 0;
}

// A header of the types ended by their own structure parser: followed to its
// end within the work it may do, else taken to the next header (or the
// window's end) as damaged, which is the marker rule of these types. A
// damaged file, or one only a size field measures, ends where another file
// starts inside it.
void CarveByStructure(Session& s, std::uint64_t start, int type, std::uint64_t rangeEnd, std::uint64_t nextStart,
                      const RawTypeSet& media) {
    RawState& raw = s.raw;
    const RawTypeInfo* info = TypeInfo(type);
    if (!info || !info->parse) return;
    ExtentSource src = DiskSource(s, start, rangeEnd);
    src.budget = raw.ParseCredit;
    src.hint = (std::min(nextStart, rangeEnd) - start) * 512;
    std::optional<MediaExtent> found = info->parse(src);
    if (!found && !src.Exhausted()) {
        Charge(raw, src.spent, 0);  // not such a file after all: no number used
        return;
    }
    if (!found || found->length == 0) found = MediaExtent{src.hint, true, nullptr};
    if (found->length > src.limit) found = DamagedAt(found->length, src);
    if (Stopped(s)) return;
    Charge(raw, src.spent, found->length);
    if (found->damaged || SizedOnly(type)) {
        const std::uint64_t inner = FirstHeaderInside(s, start, (found->length + 511) / 512, media, type);
        if (inner != 0) {
            found->length = (inner - start) * 512;
            found->damaged = true;
        }
    }
    raw.ClaimedEnd = std::max(raw.ClaimedEnd, start + (found->length + 511) / 512);
    ExactFile file;
    file.type = type;
    file.length = found->length;
    file.stem = found->stem ? found->stem : info->stem;
    file.extension = "." + file.stem;
    file.damaged = found->damaged;
    ++raw.FileNumber;
    WriteExactFile(s, start, file, raw.FileNumber);
}

}  // namespace

int RawScan(Session& s) {
    RawState& raw = s.raw;
    raw.ClearCarved();
    s.window.Enable(ctl::kBack, false);

    const RawRequest req = raw.Request;
    std::uint64_t start = 0, end = 0;
    if (!req.entireDisk) {
        if (req.start > req.end) {
            Error(s, "Invalid Start Sector");
            return FinishScan(s);
        }
        start = req.start;
        end = req.end;
    } else {
        end = RawDiskSectors(s);
    }
    s.window.Show(ctl::kRawProgress, true);
    // Numbers go on past the carved files already in the destination.
    raw.FileNumber = std::max(raw.FileNumber, NextFreeNumber(s.save.SaveDestination));
    const std::uint64_t rangeBytes = (end - std::min(start, end)) > UINT64_MAX / 512 ? UINT64_MAX : (end - std::min(start, end)) * 512;
    AddCredit(raw, rangeBytes);

    RawTypeSet media = req.types;
    for (int t = 0; t < 4; ++t) media[static_cast<std::size_t>(t)] = false;
    const bool anyMedia = std::any_of(media.begin(), media.end(), [](bool b) { return b; });
    const bool anyZip = raw.AnyZip.load();
    std::vector<std::uint8_t> window(kWindowBytes);
    std::uint64_t cursor = start;
    std::int64_t shown = -1;
    while (cursor < end && !Stopped(s)) {
        s.window.SetText(ctl::kRawSearchStatus, " Searching Sector :- " + Dec64(cursor));
        const std::uint64_t base = cursor;
        if (ReadWindowAtOnce(s, base, window.data())) {
            cursor += kWindowSectors;
        } else {
            for (std::uint32_t r = 0; r < kWindowSectors / kReadSectors; ++r) {
                ReadSectors(s, cursor, kReadSectors, window.data() + std::size_t(r) * kReadSectors * 512);
                cursor += kReadSectors;
            }
        }
        if (Stopped(s)) break;
        AddCredit(raw, kWindowBytes);
        const HeaderList headers = FindHeaders(window, base, anyZip, anyMedia ? &media : nullptr);
        // The markers are searched only when some file's end needs them:
        // most windows hold no file start and no open file.
        std::optional<WindowMarkers> found;
        auto markers = [&]() -> const WindowMarkers& {
            if (!found) found = FindMarkers(window);
            return *found;
        };

        if (raw.FileOpen) {
            std::uint64_t current = raw.OpenStart;
            const FileEnd fe = FindFileEnd(markers(), base, headers, current, 0, true, raw.PreviousEnd);
            if (fe.end != 0) {
                ++raw.FileNumber;
                WriteRecoveredFile(s, current, fe.end, fe.type, raw.FileNumber);
                raw.FileOpen = false;
                raw.PreviousEnd = 0;
                cursor = base;  // examine the same window again as a fresh one
                continue;
            }
        } else {
            for (std::size_t i = 0; i < headers.count() && !Stopped(s); ++i) {
                std::uint64_t current = headers.sectors[i];
                // The last window may reach past the range: nothing there is looked at.
                if (current >= end) break;
                // Inside a file already written whole: part of it, not a file.
                if (current < raw.ClaimedEnd) continue;
                if (headers.pairs[i] < 0) {
                    const std::uint64_t next = i + 1 < headers.count() ? headers.sectors[i + 1] : base + kWindowSectors;
                    CarveByStructure(s, current, headers.types[i], end, next, media);
                    continue;
                }
                // A file whose structure gives its length is written whole;
                // the markers decide for the rest, and for a structure that
                // could not be followed within the work it may do.
                if (current > 0) {
                    std::uint64_t spent = 0;
                    auto exact = ExactExtent(s, current, headers.pairs[i], end, raw.ParseCredit, &spent);
                    Charge(raw, spent, exact ? exact->length : 0);
                    if (exact) {
                        raw.ClaimedEnd = current + (exact->length + 511) / 512;
                        ++raw.FileNumber;
                        WriteExactFile(s, current, *exact, raw.FileNumber);
                        continue;
                    }
                }
                const FileEnd fe = FindFileEnd(markers(), base, headers, current, i, false, raw.PreviousEnd);
                if (fe.end == 0) {
                    raw.FileOpen = true;
                    raw.OpenStart = current;
                    break;
                }
                if (current > 0) {
                    ++raw.FileNumber;
                    WriteRecoveredFile(s, current, fe.end, fe.type, raw.FileNumber);
                }
            }
        }

        // Sectors of a file already written whole hold no file start: the
        // scan goes on after it.
        if (!raw.FileOpen && raw.ClaimedEnd > cursor) cursor = std::min(raw.ClaimedEnd, end);
        const std::uint64_t p = cursor * 100 / end;
        if (static_cast<std::int64_t>(p) > shown) {
            shown = static_cast<std::int64_t>(p);
            s.window.SetProgress(ctl::kRawProgress, static_cast<int>(std::min<std::uint64_t>(p, 100)));
            s.window.SetProgressText(ctl::kRawProgress, Dec64(p) + " % Completed");
            if (p >= 100) {
                s.window.SetProgressText(ctl::kRawProgress, std::string("0") + " % Completed");
                raw.FileOpen = false;
                raw.OpenStart = 0;
                break;
            }
        }
    }
    return FinishScan(s);
}

}  // namespace salvora
