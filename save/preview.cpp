/*
 * Reads the start of a listed file into memory by way of a short-lived copy on disk. FromRow takes
 * what is needed out of the row; ReadPreview then makes a private folder, has the save engine
 * write a bounded copy there, reads it back and removes both. Failures before the copy go into the
 * result's reason instead of a message box, and the engine reports its own through the outcome.
 */
#include "save/preview.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/sector_reader.h"
#include "output/destination.h"
#include "save/save_engine.h"
#include "session/row_views.h"
#include "session/session.h"

namespace salvora {

namespace {

// The copy's own name: a name from the disk never becomes a path here.
constexpr const char* kPreviewLeaf = "preview";

// Reads at most `limit` bytes of the file at path, without following a link.
bool ReadBack(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // The smaller of limit and file size: with a limit of 16 MiB, a 40 MiB file gives 16 MiB
        // and a 10-byte file 10 bytes.
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(st.st_size))));
        std::size_t at = 0;
        // read may return fewer bytes than asked for, so it is repeated; the resize below drops
        // what was never filled.
        while (at < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        bytes.resize(at);
    }
    ::close(fd);
    return ok;
}

}  // namespace

// The location is kept as the row gives it; ReadPreview interprets it by the file system open when
// it runs.
std::optional<PreviewSubject> PreviewSubject::FromRow(const RecordTable& list, int row) {
    if (row < 0 || row >= list.RowCount()) return std::nullopt;
    const FileRow r = FileRow::Read(list, row);
    if (!r.IsFile()) return std::nullopt;
    PreviewSubject s;
    s.name = r.name;
    s.size = r.SizeValue();
    s.location = r.Location();
    s.deleted = r.IsDeleted();
    s.state = r.state;
    return s;
}

PreviewData ReadPreview(Session& session, const PreviewSubject& file, const std::atomic<bool>& stop,
                        std::uint64_t limit) {
    PreviewData d;
    d.file = file;
    const std::string& fs = session.state.VolumeParams.FileSystem;
    const bool fat = fs == "FAT32" || fs == "FAT16" || fs == "FAT12";
    if (!fat && fs != "NTFS" && fs != "exFAT") {
        d.reason = "no FAT, NTFS or exFAT volume is open";
        return d;
    }
    // A copy, unlike in OpenRecoveredFile: the default chosen below does not change the session's
    // TempFolder.
    std::string temp = session.state.TempFolder;
    if (temp.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        temp = tmp && *tmp ? tmp : "/tmp";
    }
    // Refused quietly: the user asked for no copy, and Open says why.
    std::string refusal = CheckSaveDestination(session, temp);
    const std::string folder = refusal.empty() ? session.openCopies.NewFolder(temp) : "";
    if (refusal.empty() && folder.empty()) refusal = "no private folder could be made in " + temp;
    if (refusal.empty()) refusal = PrepareSaveDestination(session, folder);
    if (!refusal.empty()) {
        d.reason = refusal;
        if (!folder.empty()) ::rmdir(folder.c_str());
        return d;
    }

    SavedFile outcome;
    outcome.status = SavedStatus::NotSaved;
    outcome.reason = "nothing was read";
    // Passing limits also keeps the engine from reporting write errors, from adding to the run's
    // byte count and from obeying its Stop and Skip.
    const CopyLimits limits{limit, &stop, &outcome};
    std::string path = JoinPath(folder, kPreviewLeaf);
    {
        QuietBadSectors quiet;
        session.save.CopyFolder = folder;
        if (fat)
            SaveFatFile(session, path, file.name, static_cast<std::uint32_t>(file.size),
                        static_cast<std::uint32_t>(file.location), false, file.deleted, &limits);
        else if (fs == "exFAT")
            SaveExfatFile(session, path, file.name, file.size, file.location, false, file.deleted, &limits);
        else
            SaveNtfsFile(session, path, file.name, file.size, file.location, false, file.deleted, &limits);
        session.save.CopyFolder.clear();
    }
    d.status = outcome.status;
    d.reason = outcome.reason;
    // savedAs is the final path, or the partial one after a stop, so the bytes read before a stop
    // are still shown. It is empty when nothing was saved.
    if (!outcome.savedAs.empty() && !ReadBack(outcome.savedAs, limit, d.bytes)) {
        d.status = SavedStatus::NotSaved;
        d.reason = "the copy could not be read back";
    }
    // The file goes first, since rmdir removes only an empty folder.
    if (!outcome.savedAs.empty()) ::unlink(outcome.savedAs.c_str());
    ::rmdir(folder.c_str());
    // The engine's size: an NTFS record knows one the row may not (a log keeps 32 bits).
    d.cut = outcome.expected > limit;
    return d;
}

}  // namespace salvora
