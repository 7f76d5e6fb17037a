#include "raw/raw_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "output/dest_file.h"
#include "output/destination.h"
#include "raw/compound_extent.h"
#include "raw/signatures.h"
#include "raw/zip_extent.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace {

constexpr const char* kNames[4] = {"DOC", "XLS", "PPT", "ZIP"};
constexpr const char* kExtensions[4] = {".DOC", ".XLS", ".PPT", ".ZIP"};
constexpr const char* kCountTexts[4] = {
    "Total Word File(s) Recovered :  ",
    "Total Excel File(s) Recovered :  ",
    "Total PowerPoint File(s) Recovered :  ",
    "Total Zip File(s) Recovered :  ",
};

bool Stopped(Session& s) { return s.StopRequested() || s.raw.ShuttingDown.load(); }

// A sector edit: blanks, an optional sign, digits, blanks. Read in 64 bits so
// ranges beyond 2^31 sectors can be typed.
bool ReadSectorEdit(Session& s, int id, std::int64_t& value) {
    const std::string text = s.window.GetText(id);
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const std::size_t digits = i;
    std::uint64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + std::uint64_t(text[i] - '0');
        if (v > std::uint64_t(INT64_MAX)) return false;
    }
    if (i == digits) return false;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i != text.size()) return false;
    value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
}

void Error(Session& s, const char* text) { s.window.MessageBox(text, kAppCaption, kErrorBox); }

bool AnyTypeChecked(Session& s) {
    for (int t = 0; t < kRawTypeCount; ++t)
        if (s.tables.FileTypeChecklist.IsRowChecked(t)) return true;
    return false;
}

void EnableChoices(Session& s, bool enabled) {
    s.window.Enable(ctl::kRawFileTypes, enabled);
    s.window.Enable(ctl::kRawEntireDisk, enabled);
    s.window.Enable(ctl::kRawSectorRange, enabled);
}

// The destination must take files: a probe file of a fresh name is created and
// removed (a user's file is never touched), else the folder is created.
bool DestinationUsable(const std::string& dest) {
    std::string probe = dest + (EndsWith(dest, "/") ? "" : "/") + "tempFileXXXXXX";
    int fd = ::mkstemp(probe.data());
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    ::mkdir(dest.c_str(), 0777);
    struct stat st {};
    return ::stat(dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

int StartRun(Session& s) {
    if (s.state.RawRecoveryWorker.load()) return 0;  // the last run is still ending
    if (s.raw.Worker.joinable()) s.raw.Worker.join();

    if (!AnyTypeChecked(s)) {
        s.window.MessageBox("Please select file type for recovery", kAppCaption,
                            kMbIconInformation | kMbSystemModal);
        return 0;
    }
    const bool rangeMode = !s.state.RawEntireDisk;
    if (rangeMode) {
        const std::uint64_t sectors = RawDiskSectors(s);
        std::int64_t start = 0, end = 0;
        if (!ReadSectorEdit(s, ctl::kRawEndSector, end)) {
            Error(s, "Invalid End Sector");
            s.window.SetText(ctl::kRawEndSector, Dec64(sectors));
            return 0;
        }
        if (!ReadSectorEdit(s, ctl::kRawStartSector, start) || start < 0) {
            Error(s, "Invalid Start Sector");
            return 0;
        }
        if (start >= end) {
            Error(s, "Start sector should be less than End sector");
            return 0;
        }
        if (std::uint64_t(end) > sectors) {
            Error(s, "Invalid End Sector");
            return 0;
        }
    }
    if (!ChooseSaveDestination(s) || s.save.SaveDestination.empty()) return 0;
    if (!DestinationUsable(s.save.SaveDestination)) {
        Error(s, "Unable to Create Directory");
        return 0;
    }

    s.window.SetText(ctl::kRawStartStop, kRawStopCaption);
    EnableChoices(s, false);
    if (rangeMode) {
        s.window.Enable(ctl::kRawStartSector, false);
        s.window.Enable(ctl::kRawEndSector, false);
    }
    s.window.SetText(ctl::kRawSearchStatus, "Searching Disk - " + Dec(s.state.CurrentDisk));
    s.ClearStop();
    s.raw.ResetRun();
    s.raw.RangeMode = rangeMode;
    s.state.RawRecoveryWorker = true;
    s.raw.Worker = std::thread([&s] { RawScan(s); });
    return 1;
}

int StopRun(Session& s) {
    if (!s.state.RawRecoveryWorker.load()) return 0;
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

void FillFileTypeChecklist(Session& session) {
    RecordTable& list = session.tables.FileTypeChecklist;
    if (list.RowCount() != 0) return;
    for (const char* item : kRawFileTypeItems) list.AppendRow(std::string(item));
}

std::uint64_t RawDiskSectors(Session& session) {
    const std::string path = ExaminedPath(session);
    auto provider = session.disk.Provider();
    auto src = (provider && !path.empty()) ? provider->Open(path) : nullptr;
    const std::uint64_t sectors = src ? src->Size() / 512 : 0;
    return sectors != 0 ? sectors : session.state.RawDiskSectors;
}

std::string RawOutputPath(const std::string& destination, int type, std::uint32_t number) {
    if (type < 0 || type >= kRawTypeCount) return {};
    return destination + (EndsWith(destination, "/") ? "" : "/") + kNames[type] + Dec(number) + kExtensions[type];
}

int RawRecoveryCommand(Session& session) {
    if (session.window.GetText(ctl::kRawStartStop) == kRawStopCaption) return StopRun(session);
    return StartRun(session);
}

bool RawScanRunning(Session& session) { return session.state.RawRecoveryWorker.load(); }

void WaitRawScan(Session& session) {
    if (session.raw.Worker.joinable() && session.raw.Worker.get_id() != std::this_thread::get_id())
        session.raw.Worker.join();
}

namespace {

// Counts a file of `type` in RecoveredFilesList (making the rows with the
// first file of the run); false when its type is not checked.
bool CountFile(Session& s, int type) {
    if (type < 0 || type >= kRawTypeCount) return false;
    RecordTable& checklist = s.tables.FileTypeChecklist;
    if (!checklist.IsRowChecked(type)) return false;  // the number stays used

    RawState& raw = s.raw;
    ++raw.FilesWritten[type];
    RecordTable& list = s.tables.RecoveredFilesList;
    if (!raw.FirstFileWritten) {
        list.Clear();
        int row = 0;
        for (int t = 0; t < kRawTypeCount; ++t) {
            if (!checklist.IsRowChecked(t)) continue;
            raw.ListRow[t] = row++;
            list.AppendRow(std::string(kCountTexts[t]) + "0");
        }
        raw.FirstFileWritten = true;
    }
    if (raw.ListRow[type] >= 0) list.SetCell(raw.ListRow[type], 0, kCountTexts[type] + Dec(raw.FilesWritten[type]));
    return true;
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

}  // namespace

int WriteRecoveredFile(Session& s, std::uint64_t start, std::uint64_t end, int type, std::uint32_t number) {
    if (!ClassifyCompound(s, type, start, end)) return 0;
    if (!CountFile(s, type)) return 0;
    const std::string path = RawOutputPath(s.save.SaveDestination, type, number);
    Fd fd = CreateDestination(s, s.save.SaveDestination, path);
    if (fd.fd < 0) return 0;
    // Whole sectors start...end; compound documents at most to the cap.
    const std::uint64_t sectors = end - start + 1;
    const std::uint64_t bytes = sectors > (UINT64_MAX / 512) ? UINT64_MAX : sectors * 512;
    std::uint64_t written = 0;
    const bool complete = CopyOut(s, fd.fd, start, bytes, kReadSectors, type != kRawZip ? kCompoundCap : 0, written);
    s.raw.AddCarved({path.substr(path.find_last_of('/') + 1), type, start, written, false});
    return complete ? 1 : 0;
}

std::optional<ExactFile> ExactExtent(Session& s, std::uint64_t start, int pair, std::uint64_t rangeEnd) {
    if (start >= rangeEnd || pair < 0 || (pair > kLastCompoundPair && pair != kZipPair)) return std::nullopt;
    // Reads go through the sector reader in aligned blocks of 128 sectors,
    // never past the range.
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
        file.stem = kNames[file.type];
        file.extension = kExtensions[file.type];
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
    if (!CountFile(s, file.type)) return 0;
    const std::string name = file.stem + Dec(number) + file.extension;
    Fd fd = CreateDestination(s, s.save.SaveDestination, JoinPath(s.save.SaveDestination, name));
    if (fd.fd < 0) return 0;
    std::uint64_t written = 0;
    const bool complete = CopyOut(s, fd.fd, start, file.length, 256, 0, written);
    s.raw.AddCarved({name, file.type, start, written, true});
    return complete ? 1 : 0;
}

int RawScan(Session& s) {
    RawState& raw = s.raw;
    raw.ClearCarved();
    s.window.Enable(ctl::kBack, false);

    std::uint64_t start = 0, end = 0;
    if (raw.RangeMode) {
        std::int64_t a = 0, b = 0;
        if (!ReadSectorEdit(s, ctl::kRawStartSector, a) || a < 0) {
            Error(s, "Invalid Start Sector");
            return FinishScan(s);
        }
        if (!ReadSectorEdit(s, ctl::kRawEndSector, b)) {
            Error(s, "Invalid End Sector");
            return FinishScan(s);
        }
        if (a > b) {
            Error(s, "Invalid Start Sector");
            return FinishScan(s);
        }
        start = std::uint64_t(a);
        end = std::uint64_t(b);
    } else {
        end = RawDiskSectors(s);
    }
    s.window.Show(ctl::kRawProgress, true);

    const bool anyZip = raw.AnyZip.load();
    std::vector<std::uint8_t> window(kWindowBytes);
    std::uint64_t cursor = start;
    std::int64_t shown = -1;
    while (cursor < end && !Stopped(s)) {
        s.window.SetText(ctl::kRawSearchStatus,
                         " Searching Sector :- " + DecSigned(static_cast<std::int32_t>(static_cast<std::uint32_t>(cursor))));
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
        const HeaderList headers = FindHeaders(window, base, anyZip);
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
                // A file whose structure gives its length is written whole;
                // the markers decide for the rest.
                if (current > 0) {
                    if (auto exact = ExactExtent(s, current, headers.pairs[i], end)) {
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

        const std::uint64_t p = cursor * 100 / end;
        if (static_cast<std::int64_t>(p) > shown) {
            shown = static_cast<std::int64_t>(p);
            s.window.SetProgress(ctl::kRawProgress, static_cast<int>(std::min<std::uint64_t>(p, 100)));
            s.window.SetProgressText(ctl::kRawProgress, Dec64(p) + " % Completed");
            if (p >= 100) {
                s.window.SetProgressText(ctl::kRawProgress, std::string("0") + " % Completed");
                raw.FilesWritten = {};
                raw.FileOpen = false;
                raw.OpenStart = 0;
                break;
            }
        }
    }
    return FinishScan(s);
}

}  // namespace salvora
