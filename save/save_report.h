#pragma once
// What a save run tells about its files: the report written beside them, in
// Digital Forensics XML (DFXML, which forensic tools read), and the summary
// shown at the end of the run.
#include <cstdio>
#include <string>
#include <vector>

#include "session/save_state.h"

namespace salvora {

struct Session;

// Told at the end of a run that copied encrypted files, each path on a line
// after it.
inline constexpr const char* kEncryptedFilesSaved =
    "Encrypted files were saved as they are stored on the disk; they cannot be read without their owner's key:";

// The report's name in the destination; "salvora-report-2.xml" ... when taken.
inline constexpr const char* kReportName = "salvora-report";

// The word a report and --json use for a status: "whole", "unreadable",
// "short", "stopped", "not-saved".
const char* StatusName(SavedStatus status);

// The report of one run, one <fileobject> per file as it is settled, so a
// run of millions of files keeps none of them in memory.
class SaveReport {
public:
    SaveReport() = default;
    SaveReport(const SaveReport&) = delete;
    SaveReport& operator=(const SaveReport&) = delete;
    ~SaveReport();
    // Starts a new report file in `folder` (never over an existing file,
    // never through a link). False when it cannot be created.
    bool Open(Session& session, const std::string& folder);
    void Add(const SavedFile& file);
    // Ends the report with the run's totals; false when any write failed.
    bool Close(const SaveTally& tally);
    const std::string& Path() const { return path_; }

private:
    std::FILE* out_ = nullptr;
    std::string path_;
    std::string folder_;
    bool failed_ = false;
};

// Text of a name or message for XML: markup escaped, and bytes XML cannot
// carry (control characters, broken UTF-8) written as \xNN.
std::string XmlText(const std::string& text);

// The files of a run that need a look, kept for the summary: the first few
// in full, the rest counted.
struct NotableFiles {
    static constexpr std::size_t kShown = 10;
    std::vector<SavedFile> first;
    std::uint32_t more = 0;
    void Add(const SavedFile& f);
};

// The summary at the end of a run: files whole, short, with unreadable
// sectors, not saved (and cut by Stop or Skip, when any), the files that need
// a look, the encrypted files copied as stored, and where the report is.
std::string SaveSummaryText(const SaveTally& tally, const NotableFiles& notable,
                            const std::vector<std::string>& encrypted, const std::string& reportPath,
                            bool reportFailed);

}  // namespace salvora
