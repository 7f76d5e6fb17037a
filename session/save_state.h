#pragma once
// Options, counters, destination and remembered answers of saving, held by the session.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/file_filter.h"
#include "base/sector_range.h"

namespace salvora {

// How a FAT file's clusters are found.
enum ChainModeValue : int { kChainAuto = 0, kChainFat1 = 1, kChainFat2 = 2, kChainContiguous = 3 };
// Which files a run saves by their deleted mark.
enum DeletedModeValue : int { kIncludeDeleted = 0, kExcludeDeleted = 1, kDeletedOnly = 2 };
// Which rows of the file list a run takes.
enum SaveModeValue : int { kSaveSelected = 0, kSaveAll = 1, kInvertSelection = 2 };

// Date filter of the count walks, as calendar numbers. Off while the upper
// year is 0 or below the lower year.
struct SaveDateWindow {
    int UpperDay = 0;
    int UpperMonth = 0;
    int UpperYear = 0;
    int LowerDay = 0;
    int LowerMonth = 0;
    int LowerYear = 0;

    bool On() const { return UpperYear != 0 && UpperYear >= LowerYear; }
    // True when the window is off or the date lies within it (both ends included).
    bool Passes(int year, int month, int day) const;
    bool operator==(const SaveDateWindow&) const = default;
};

// Linear key of a date: ((year * 12 + month) * 30 + day) * 24.
std::int64_t DateKey(int year, int month, int day);

struct SaveOptions {
    int ChainMode = kChainAuto;
    int DeletedMode = kIncludeDeleted;
    int SaveMode = kSaveSelected;
    // Selection indices of the date lists: day i + 1, month i + 1, year 1970 + i.
    int EarlierDay = 0;
    int EarlierMonth = 0;
    int EarlierYear = 0;
    int AfterDay = 0;
    int AfterMonth = 0;
    int AfterYear = 0;
    SaveDateWindow DateWindow;

    bool operator==(const SaveOptions&) const = default;
};

// Remembered answer of the Replace File Confirmation prompt.
enum ReplaceAnswerValue : int {
    ReplaceOverwrite = 0,
    ReplaceSkip = 1,
    ReplaceOverwriteAll = 2,
    ReplaceSkipAll = 3,
    ReplaceRename = 4,
    ReplaceRenameAll = 5,
};

// What became of one file a save run took.
enum class SavedStatus : std::uint8_t {
    Whole,       // every byte of its size read and written
    Unreadable,  // all of it found, but sectors that could not be read are zeros in the copy
    Short,       // bytes of it are not on the disk: the copy ends early or holds holes there
    Stopped,     // Stop or Skip cut the copy; what was written is kept as NAME.partial
    NotSaved,    // nothing written: no data found, the destination refused, or skipped
};
inline constexpr int kSavedStatusCount = 5;

// Bytes of a file, by offset.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const ByteRange&) const = default;
};

// The outcome of one file, as the run reports it.
struct SavedFile {
    std::string source;   // its path in the recovered tree
    std::string savedAs;  // the file written, empty when none
    SavedStatus status = SavedStatus::Whole;
    std::string reason;             // why it is not whole, in words
    std::uint64_t expected = 0;     // its size
    std::uint64_t written = 0;      // bytes the saved file holds
    SectorRanges unread;            // sectors that could not be read
    std::vector<ByteRange> missing; // bytes not found on the disk
    std::uint64_t location = 0;     // FAT: first cluster; NTFS: sector of its MFT record
    bool deleted = false;
};

// Files of a run by what became of them.
struct SaveTally {
    std::array<std::atomic<std::uint32_t>, kSavedStatusCount> files{};
    void Reset() {
        for (auto& n : files) n = 0;
    }
    std::uint32_t Of(SavedStatus s) const { return files[static_cast<std::size_t>(s)]; }
    std::uint32_t Total() const {
        std::uint32_t n = 0;
        for (const auto& f : files) n += f;
        return n;
    }
};

// The file the save pass hands the engine next: where it is in the recovered
// tree, for the report.
struct SaveSubject {
    std::string source;
    std::uint64_t location = 0;
    bool deleted = false;
};

// Counters and flags of one save run. The flags are set from the window's
// thread (Stop, Skip, the prompts) and read by the save worker between chunks.
// The counters are atomic because a front end may show them while the save
// worker counts.
struct SaveProgress {
    std::atomic<std::uint32_t> filesSaved{0};   // files taken so far in this run
    std::atomic<std::uint32_t> filesToSave{0};  // set by the count pass
    std::atomic<std::uint64_t> bytesToSave{0};  // set by the count pass
    std::atomic<std::uint64_t> bytesSaved{0};   // grows per chunk written
    std::atomic<std::int64_t> startTime{0};     // wall-clock seconds when the save pass began

    std::atomic<int> SkipRequested{0};       // stop the current file
    std::atomic<int> AbortRequested{0};      // stop the whole run
    std::atomic<int> SkipAllWriteErrors{0};  // skip uncreatable files without asking

    // What the count pass zeroes before counting.
    void ResetCounts() {
        filesToSave = 0;
        bytesToSave = 0;
        bytesSaved = 0;
    }
};

// What the Saving dialog shows now, so a chunk changes only the texts whose
// value moved.
struct SaveDisplay {
    std::int64_t mbSaved = -1;
    std::int64_t mbToSave = -1;
    int percent = -1;
    std::int64_t elapsed = -1;
    std::int64_t currentAtMs = -1;  // steady-clock time of the last current-file text
};

struct SaveState {
    // Folder chosen for recovered files; empty after a cancelled choice. Kept
    // whole, however long the user typed it.
    std::string SaveDestination;
    // The folder Open is extracting a copy into, while it does.
    std::string CopyFolder;
    SaveOptions Options;
    // Name, type and state filters of the command line's save; a file that
    // does not pass is neither counted nor saved.
    FileFilter Filter;
    SaveProgress Progress;
    std::atomic<int> ReplaceAnswer{ReplaceOverwrite};

    // What the count pass walks: 1 the checked folders of the folder tree,
    // 2 the rows of the file list. Set by the view that starts a save run.
    std::uint16_t CountSource = 2;
    // True while a save run (count and save pass) is on its worker.
    std::atomic<bool> SaveWorker{false};
    SaveDisplay Display;
    // Encrypted files the run copied as stored, by destination path; the
    // save worker fills it and tells the user at the end of the run.
    std::vector<std::string> EncryptedFiles;

    // What became of the files of the run (or the last one).
    SaveTally Tally;
    SaveSubject Subject;
    // Told of each file of a run as its outcome is settled, on the save
    // worker: the run's report, and whatever the front end adds.
    std::function<void(const SavedFile&)> RunSink;
    std::function<void(const SavedFile&)> OnFileSaved;
    // The report of the last run beside its files; empty when none was written.
    std::string ReportPath;
};

}  // namespace salvora
