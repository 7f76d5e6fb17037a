#pragma once
// Raw recovery: the start/stop command of the raw page, the scan worker and
// the writing of each carved file into the destination folder.
#include <cstdint>
#include <optional>
#include <string>

namespace salvora {

struct Session;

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

// Puts the four items into FileTypeChecklist when it is empty.
void FillFileTypeChecklist(Session& session);

// Sectors of the current disk (its size / 512).
std::uint64_t RawDiskSectors(Session& session);

// Command 1217 on the window's thread: starts a run (after the checks and the
// File Saving prompt) while the button does not read "S&top Searching", else
// asks and stops the running one. Returns 1 when a run was started or
// stopped, 0 when nothing happened. A stopped worker ends at its next check
// and keeps the files it wrote.
int RawRecoveryCommand(Session& session);

// The worker body; the command runs it on its own thread. Returns 0.
int RawScan(Session& session);

// True while a raw worker runs (it may be finishing after a stop).
bool RawScanRunning(Session& session);
// Waits for the worker to end (tests and program exit; the window's thread
// must not wait while the worker needs it).
void WaitRawScan(Session& session);

// Writes sectors start...end (both included) as the next carved file of
// `type` numbered `number`; 1 when the copy ran to its end or to the cap.
int WriteRecoveredFile(Session& session, std::uint64_t start, std::uint64_t end, int type, std::uint32_t number);

// Output path of a carved file: destination + "/" + "DOC7.DOC" and the like.
std::string RawOutputPath(const std::string& destination, int type, std::uint32_t number);

// A file whose real length its own structure gives, and the name it is
// written under (stem + number + extension).
struct ExactFile {
    std::uint64_t length = 0;  // bytes
    int type = 0;              // RawFileType
    std::string stem, extension;  // "DOC" and ".DOC", "DOCX" and ".DOCX", ...
};

// The exact length of the file of pair `pair` starting at sector `start`,
// when its structure parses cleanly within the range ending before sector
// `rangeEnd`: a Word, Excel or PowerPoint compound document, or a ZIP archive
// (named by its content with AnyZip set). nullopt: use the end markers.
std::optional<ExactFile> ExactExtent(Session& session, std::uint64_t start, int pair, std::uint64_t rangeEnd);

// Writes `file` starting at sector `start` as the next carved file, numbered
// `number`; 1 when all of it was written.
int WriteExactFile(Session& session, std::uint64_t start, const ExactFile& file, std::uint32_t number);

}  // namespace salvora
