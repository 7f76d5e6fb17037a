#pragma once
// The recovery log (".WNF"): the result of a finished scan stored in a file
// so that it can be browsed and saved from later without scanning again.
// Little-endian, written and read field by field:
//
//   signature "SalvoraDataRetriever" (20 bytes, no terminator)
//   model length u32, model
//   search mode u8, disk u8, disk number u8, partition u8
//   file-system length u8, file system; mode-text length u8, mode text
//   start sector u64, end sector u64
//   ComputedParams: SPF SPC RootSectors RootStart ReserveSectors
//       Cluster0Start firstFAT secondFAT MftStart MftMirrorStart
//       MftRecordSectors IndexRecordSectors (12 x u32)
//   VolumeParams: the same eight FAT values, then the four NTFS values
//   volume file-system length u8, volume file system
//   folder count u32, folder records:
//       record length u32 (= name length + 25), name, self u32, parent u32,
//       date i64, time i64, deleted u8
//   only when the volume file system is "NTFS" or "exFAT": file count u32,
//   file records:
//       name length u32, name, sector u32, self u32, parent u32, date i64,
//       size u32, deleted u32
//   only when a value does not fit its 32-bit field, the wide extension:
//       tag "SDRXWIDE" (8 bytes), version u32 (1),
//       ComputedParams then VolumeParams as 12 x u64 each,
//       file count u32, then per file record: sector u64, size u64
//   Each 32-bit field holds the low half of its wide value, which a loader
//   checks. A log whose values all fit is the same bytes as before the
//   extension existed; loaders that predate it refuse one that has it as
//   damaged, never narrowing a value in silence.
//   only for an "exFAT" volume, the exFAT extension (after the wide one):
//       tag "SDRXEXFT" (8 bytes), version u32 (1), length u64 of what follows,
//       geometry: volume start u64, volume sectors u64, FAT start u64,
//       FAT sectors u64, heap start u64, cluster count u32, root cluster u32,
//       serial u32, sector shift u8, cluster shift u8, FAT count u8,
//       active FAT u8, source u8 (bit 0: the backup boot region was read,
//       bit 1: rebuilt from the folders), label length u16, label;
//       file count u32 (the file records' count), then per file record:
//       data length u64, valid data length u64, first cluster u32,
//       attributes u16, stream flags u8, deleted u8, modified FILETIME i64.
//       An exFAT file record's sector is its place in that list.
//   A later extension has the same head (a tag "SDRX....", a version and the
//   length of what follows): a loader skips one whose tag it does not know.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "session/exfat_state.h"
#include "session/fs_params.h"

namespace salvora {

struct Session;

inline constexpr char kLogSignature[] = "SalvoraDataRetriever";
inline constexpr std::size_t kLogSignatureSize = 20;
// Bytes of a folder record after its length field, the name excepted.
inline constexpr std::uint32_t kFolderRecordFixed = 25;
// Bytes of a file record, the name excepted.
inline constexpr std::uint32_t kFileRecordFixed = 32;
// Longest texts a log may hold: the model comes from a 260-byte registry
// buffer, names from cells read into kNameCellSize buffers, and the
// one-byte length fields end at 255.
inline constexpr std::size_t kLogModelMax = 260;
inline constexpr std::size_t kLogNameMax = 1023;
inline constexpr std::size_t kLogShortTextMax = 255;
// The tag of the wide extension.
inline constexpr char kLogWideTag[] = "SDRXWIDE";
inline constexpr std::size_t kLogWideTagSize = 8;
// The tag of the exFAT extension.
inline constexpr char kLogExfatTag[] = "SDRXEXFT";
// Bytes of one file of the exFAT extension.
inline constexpr std::uint32_t kLogExfatFileBytes = 32;

struct LogFolderRecord {
    std::string name;
    std::uint32_t self = 0;
    std::uint32_t parent = 0;
    std::int64_t date = 0;
    std::int64_t time = 0;
    std::uint8_t deleted = 0;
    bool operator==(const LogFolderRecord&) const = default;
};

struct LogFileRecord {
    std::string name;
    std::uint64_t sector = 0;
    std::uint32_t self = 0;
    std::uint32_t parent = 0;
    std::int64_t date = 0;  // FILETIME
    std::uint64_t size = 0;
    std::uint32_t deleted = 0;
    bool operator==(const LogFileRecord&) const = default;
};

// Everything one log holds. ComputedParams.FileSystem is not stored.
struct RecoveryLog {
    std::string model;
    std::uint8_t searchMode = 0;
    std::uint8_t disk = 0;
    std::uint8_t diskNumber = 0;
    std::uint8_t partition = 0;
    std::string fileSystem;
    std::string modeText;
    std::uint64_t startSector = 0;
    std::uint64_t endSector = 0;
    FsParams computed;
    FsParams volume;
    std::vector<LogFolderRecord> folders;
    std::vector<LogFileRecord> files;  // stored only for an "NTFS" or "exFAT" volume
    // An "exFAT" volume's geometry and what saving needs of each file, in
    // the file records' order.
    std::optional<ExfatVolumeState> exfatVolume;
    std::vector<ExfatFileRecord> exfatFiles;
};

// The bytes of a log. Texts too long for their field are cut (at a UTF-8
// boundary) to what a reader accepts.
std::vector<std::uint8_t> EncodeRecoveryLog(const RecoveryLog& log);

enum class LogReadStatus {
    Ok,
    OpenFailed,   // the file cannot be opened or read
    NoModel,      // the file ends, or holds an impossible length, before the model is complete
    Damaged,      // the model was read, a later field is cut or impossible
};

struct LogReadResult {
    LogReadStatus status = LogReadStatus::OpenFailed;
    // Complete only with Ok; with Damaged only the model is set.
    RecoveryLog log;
};

// Parses a whole log. Every length is checked against the bytes left and
// against what its field can hold; bytes after the last record are damage.
// The signature is not compared.
LogReadResult DecodeRecoveryLog(std::span<const std::uint8_t> bytes);
// The same straight from a file, read in pieces (never a buffer sized by the file).
LogReadResult ReadRecoveryLogFile(const std::string& path);

// The log of the session's scan: DiskModel, the selection, both parameter
// sets, FolderList in list order and, for NTFS and exFAT, the rows of
// FatEntryTable2 (for exFAT with the volume and its file records).
RecoveryLog CaptureRecoveryLog(const Session& session);

// Writes bytes to path without ever leaving a half-written file there: they
// go to a new file beside it, are synced and renamed over it. 1 on success.
int WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes);

// The save dialog's answer turned into the log's path: upper-case file name
// (the folders stay as typed), ".WNF" appended to a name without a point.
struct LogSavePath {
    std::string path;
    bool extensionValid = false;  // the file name ends in "WNF"
    bool extensionAdded = false;
};
LogSavePath MakeLogSavePath(const std::string& chosen);

// Writes the session's log to path (no dialog, no checks of the name);
// stores the path in SaveDestination. 1 on success; 0 after "Unable to open file".
int WriteRecoveryLog(Session& session, const std::string& path);

// Asks for the file and writes the log of the browse page's scan. Refuses a
// floppy volume. 1 when a log was written (RecoverySaved is then set).
int SaveRecoveryLog(Session& session);

// Loads the log at path into the session (the worker's part after the file
// dialog): the model check, then the selection, the parameters, the tables,
// the browse page and the folder tree. A damaged log changes nothing.
// 1 when loaded.
int LoadRecoveryLogFrom(Session& session, const std::string& path);
// The same with the file already read (the wait dialog is open).
int LoadRecoveryLogData(Session& session, LogReadResult read);
// The load worker: asks for the file, then LoadRecoveryLogFrom.
int LoadRecoveryLog(Session& session);
// What the command does on the window's thread before the worker starts:
// the disk tree hidden, a new empty and disabled folder tree, WizardStep 3.
void PrepareLogLoad(Session& session);

// Command 1254 "SAVE LOG" (browse page only). 1 when a log was written.
int SaveLogCommand(Session& session);
// Command 1159 "LOAD LOG" (partition page only): prepares the page and
// starts LoadRecoveryLog on a worker; an empty thread when nothing starts.
std::thread LoadLogCommand(Session& session);

}  // namespace salvora
