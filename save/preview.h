#pragma once
// The preview of a file of the list: its first bytes, read on a worker through
// the save engine into memory, without a prompt and without touching what a
// save run counts or remembers.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/save_state.h"

namespace salvora {

struct Session;
class RecordTable;

// A preview reads no more of a file than this.
inline constexpr std::uint64_t kPreviewBytes = 16 * 1024 * 1024;

// The file a preview is asked for, taken from its row when it is asked: the
// row may be gone (another folder listed) by the time the worker reads it.
struct PreviewSubject {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t location = 0;  // FAT: first cluster; NTFS: MFT record's sector; exFAT: record
    bool deleted = false;
    std::string state;  // a deleted file's recoverability, as the list shows it

    // The file of ResultList row `row`; nothing for a folder or a row that is not there.
    static std::optional<PreviewSubject> FromRow(const RecordTable& list, int row);
};

// What a preview read.
struct PreviewData {
    PreviewSubject file;
    std::vector<std::uint8_t> bytes;  // the file's first bytes, as far as they were read
    bool cut = false;                 // the read stopped at the bound: the file may go on
    // How the read went: Whole (every byte asked for), Unreadable (zeros for
    // sectors that could not be read), Short (the data ends early on the
    // disk), Stopped, or NotSaved (nothing read), with the reason in words.
    SavedStatus status = SavedStatus::NotSaved;
    std::string reason;
};

// Reads the first min(size, limit) bytes of `file` on the volume the session
// has open, with the save engine's decoders and chain rules. The bytes pass
// through a file in a folder of its own in the session's private folder,
// removed before returning. A bad sector is not asked about: it reads as
// zeros and is reported. `stop` (or the session's end) cuts the read short.
PreviewData ReadPreview(Session& session, const PreviewSubject& file, const std::atomic<bool>& stop,
                        std::uint64_t limit = kPreviewBytes);

}  // namespace salvora
