#pragma once
// Raw recovery: the start/stop command of the raw page, the scan worker and
// the writing of each carved file into the destination folder.
#include <cstdint>
#include <optional>
#include <string>

#include "session/raw_state.h"

namespace salvora {

struct Session;
struct MediaExtent;

inline constexpr const char* kRawStartCaption = "S&tart Recovery";
inline constexpr const char* kRawStopCaption = "S&top Searching";
inline constexpr const char* kRawFinishedCaption = "&Start Recovery";
inline constexpr const char* kRawFileTypeItems[4] = {
    "Microsoft Word File(s) (.DOC)",
    "Microsoft Excel File(s) (.XLS)",
    "Microsoft PowerPoint File(s) (.PPT)",
    "Compressed File(s) (.Zip)",
};
// Compound documents whose length is a marker estimate are cut after this
// many bytes beyond their first chunk.
inline constexpr std::uint64_t kCompoundCap = 5242880;
// A run writes this many files straight into the destination; later ones go
// into a folder named after their family (Pictures, Video, ...).
inline constexpr std::uint32_t kFlatFiles = 500;

// Puts the check list's rows (the four signature-pair types, then the
// families and their types) into FileTypeChecklist when it is empty.
void FillFileTypeChecklist(Session& session);
// The types the check list asks for: a checked type row, or every type of a
// checked family row.
RawTypeSet CheckedRawTypes(Session& session);

// Sectors of the current disk (its size / 512).
std::uint64_t RawDiskSectors(Session& session);

// Command 1217 on the window's thread, on the typed request of RawState:
// starts a run (after the checks and the File Saving prompt) when none runs,
// else asks and stops the running one. Returns 1 when a run was started or
// stopped, 0 when nothing happened. A stopped worker ends at its next check
// and keeps the files it wrote.
int RawRecoveryCommand(Session& session);

// The checks of the request before a run: some type asked for, and a range
// of at least one sector within the disk; false after the message that says why.
bool RawRequestAcceptable(Session& session);

// Makes a destination folder that does not exist yet, its missing parents
// included, after the closest existing one passed the destination checks.
// Empty when it is a usable folder; else the message that refuses it.
std::string PrepareRawDestination(Session& session, const std::string& folder);

// The worker body; the command runs it on its own thread. Returns 0.
int RawScan(Session& session);

// True while a raw worker runs (it may be finishing after a stop).
bool RawScanRunning(Session& session);
// Waits for the worker to end (tests and program exit; the window's thread
// must not wait while the worker needs it).
void WaitRawScan(Session& session);

// Writes sectors start...end (both included) as the next carved file of
// `type`, numbered `number` or the next free number after it; 1 when the
// copy ran to its end or to the cap.
int WriteRecoveredFile(Session& session, std::uint64_t start, std::uint64_t end, int type, std::uint32_t number);

// Output path of a carved file: destination + "/" + "DOC7.DOC" and the like.
std::string RawOutputPath(const std::string& destination, int type, std::uint32_t number);

// A file whose real length its own structure gives, and the name it is
// written under (stem + number + extension).
struct ExactFile {
    std::uint64_t length = 0;  // bytes
    int type = 0;              // RawFileType
    std::string stem, extension;  // "DOC" and ".DOC", "DOCX" and ".DOCX", ...
    bool damaged = false;      // its structure broke; kept as NAME-damaged.EXT
};

// The exact length of the file of pair `pair` starting at sector `start`,
// when its structure parses cleanly within the range ending before sector
// `rangeEnd`: a Word, Excel or PowerPoint compound document, or a ZIP archive
// (named by its content with AnyZip set). nullopt: use the end markers.
// `budget` bounds the parse's work (see ExtentSource); `spent` gets it.
std::optional<ExactFile> ExactExtent(Session& session, std::uint64_t start, int pair, std::uint64_t rangeEnd,
                                     std::uint64_t budget = UINT64_MAX, std::uint64_t* spent = nullptr);

// Writes `file` starting at sector `start` as the next carved file, numbered
// `number` or the next free number after it; 1 when all of it was written.
int WriteExactFile(Session& session, std::uint64_t start, const ExactFile& file, std::uint32_t number);

}  // namespace salvora
