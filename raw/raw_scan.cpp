#include "raw/raw_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "output/dest_file.h"
#include "output/destination.h"
#include "raw/signatures.h"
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
    if (s.window.MessageBox("Do you want terminate this process ?", kAppCaption,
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

int WriteRecoveredFile(Session& s, std::uint64_t start, std::uint64_t end, int type, std::uint32_t number) {
    if (!ClassifyCompound(s, type, start, end)) return 0;
    if (type < 0 || type >= kRawTypeCount) return 0;
    RecordTable& checklist = s.tables.FileTypeChecklist;
    if (!checklist.IsRowChecked(type)) return 0;  // the number stays used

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

    Fd fd = CreateDestination(s, s.save.SaveDestination, RawOutputPath(s.save.SaveDestination, type, number));
    if (fd.fd < 0) return 0;

    std::vector<std::uint8_t> buf(kReadSectors * 512);
    const bool capped = type != kRawZip;
    std::uint64_t counted = 0;
    bool complete = true;
    for (std::uint64_t sector = start; sector <= end;) {
        const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadSectors, end - sector + 1));
        const std::size_t bytes = std::size_t(count) * 512;
        if (capped && sector != start) {
            counted += bytes;
            if (counted > kCompoundCap) break;
        }
        if (Stopped(s)) {
            complete = false;
            break;
        }
        ReadSectors(s, sector, count, buf.data());
        if (!WriteAll(fd.fd, buf.data(), bytes)) {
            complete = false;
            break;
        }
        sector += count;
        if (sector == 0) break;  // wrapped past the last LBA
    }
    return complete ? 1 : 0;
}

int RawScan(Session& s) {
    RawState& raw = s.raw;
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

    std::vector<std::uint8_t> window(kWindowBytes);
    std::uint64_t cursor = start;
    std::int64_t shown = -1;
    while (cursor < end && !Stopped(s)) {
        s.window.SetText(ctl::kRawSearchStatus,
                         " Searching Sector :- " + DecSigned(static_cast<std::int32_t>(static_cast<std::uint32_t>(cursor))));
        const std::uint64_t base = cursor;
        for (std::uint32_t r = 0; r < kWindowSectors / kReadSectors; ++r) {
            ReadSectors(s, cursor, kReadSectors, window.data() + std::size_t(r) * kReadSectors * 512);
            cursor += kReadSectors;
        }
        if (Stopped(s)) break;
        const HeaderList headers = FindHeaders(window, base);
        const WindowMarkers markers = FindMarkers(window);

        if (raw.FileOpen) {
            std::uint64_t current = raw.OpenStart;
            const FileEnd fe = FindFileEnd(markers, base, headers, current, 0, true, raw.PreviousEnd);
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
                const FileEnd fe = FindFileEnd(markers, base, headers, current, i, false, raw.PreviousEnd);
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
