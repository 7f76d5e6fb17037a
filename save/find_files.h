#pragma once
// A search over the whole scan: every file of the folder tree that passes a
// filter, as rows of the file list that carry the folder each lies in, so
// that Open, the preview and a save take them as they take a folder's rows
// (a save keeps their folders). With a name alone, the folders whose names
// pass come too. A FAT volume has every directory read (and its folders
// named as an expansion names them); NTFS and exFAT pass once over the
// scan's file rows.
#include <functional>

#include "base/file_filter.h"

namespace salvora {

class RecordTable;
struct Session;

struct FindReport {
    int files = 0;
    int folders = 0;
    bool stopped = false;
};

// Appends the rows to `into` (the file list's columns) as they are found;
// `stopped` is asked between directories and rows.
FindReport FindInScan(Session& session, const FileFilter& filter, RecordTable& into,
                      const std::function<bool()>& stopped);

}  // namespace salvora
