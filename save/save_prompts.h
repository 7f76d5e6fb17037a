#pragma once
// The answers of the save prompts (Replace File Confirmation, Error Writing
// Destination) turned into session state. The window asks; these
// routines check what came back and leave the result in session.save.
#include <string>

namespace salvora {

struct Session;

// A name typed into Replace File Confirmation that would leave the destination.
inline constexpr const char* kReplacementOutsideDestination =
    "The new name must stay inside the destination folder: ";

// Replace File Confirmation for the existing destination `path`. Proposes the
// first free numbered name ("a (2).jpg"), and records the answer in
// ReplaceAnswer (and AbortRequested for Abort). `path` becomes the box the
// chosen button uses (Overwrite: the first, Rename: the second). Returns true
// when the file is to be written under `path`.
bool ConfirmReplace(Session& session, std::string& path);

// A destination file could not be created. With SkipAllWriteErrors set the
// file is skipped silently; otherwise Error Writing Destination is asked.
// Leaves SkipRequested / AbortRequested / SkipAllWriteErrors as answered.
void ReportWriteError(Session& session);

}  // namespace salvora
