#pragma once
// The answers of the save prompts (File Saving, Replace File Confirmation,
// Error Writing Destination) turned into session state. The window asks; these
// routines check what came back and leave the result in session.save.
#include <string>

namespace salvora {

struct Session;

inline constexpr const char* kUnableToCreateFolder = "Unable to create folder/directory";
inline constexpr const char* kDestinationOnExaminedDisk =
    "The destination lies on the disk being recovered; choose another drive: ";

// File Saving. Asks until the typed path is an existing folder or can be
// created as one folder (its parent present), then stores it whole in
// SaveDestination and returns true. Cancel empties SaveDestination and
// returns false. A folder on the disk being examined is refused.
bool ChooseSaveDestination(Session& session);

// Replace File Confirmation for the existing destination `path`. Increases
// RenameCounter, proposes path + ".Oruv<counter>", and records the answer in
// ReplaceAnswer (and AbortRequested for Abort). `path` becomes the box the
// chosen button uses (Overwrite: the first, Rename: the second). Returns true
// when the file is to be written under `path`.
bool ConfirmReplace(Session& session, std::string& path);

// A destination file could not be created. With SkipAllWriteErrors set the
// file is skipped silently; otherwise Error Writing Destination is asked.
// Leaves SkipRequested / AbortRequested / SkipAllWriteErrors as answered.
void ReportWriteError(Session& session);

// True when writing into `folder` would write onto the disk being examined:
// it lies on that block device or one of its partitions, or on a loop device
// backed by that image file. sysRoot is "/sys" except in tests.
bool IsOnExaminedDisk(Session& session, const std::string& folder, const std::string& sysRoot = "/sys");

}  // namespace salvora
