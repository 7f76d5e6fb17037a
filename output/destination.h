#pragma once
// The destination of recovered files: asked for, checked, and never on the
// disk being examined.
#include <string>

namespace salvora {

struct Session;

inline constexpr const char* kUnableToCreateFolder = "Unable to create folder/directory";
inline constexpr const char* kDestinationOnExaminedDisk =
    "The destination lies on the disk being recovered; choose another drive: ";
inline constexpr const char* kDestinationOnMountOfImage =
    "The destination lies inside the image being recovered; choose another drive: ";

// File Saving. Asks until the typed path is an existing folder or can be
// created as one folder (its parent present), then stores it whole in
// SaveDestination and returns true. Cancel empties SaveDestination and
// returns false. A folder on the disk being examined, or inside a mount of
// the examined image, is refused.
bool ChooseSaveDestination(Session& session);

// The real path of the disk being examined, as the sector reader opens it.
std::string ExaminedPath(Session& session);

// True when writing into `folder` would write onto the disk being examined:
// it lies on that block device or one of its partitions, or on a loop device
// backed by that image file. sysRoot is "/sys" except in tests.
bool IsOnExaminedDisk(Session& session, const std::string& folder, const std::string& sysRoot = "/sys");

// Empty when files may be written into `folder`; otherwise the message that
// refuses it: not a folder, on the examined disk or one of its partitions, or
// inside a mount of the examined image.
std::string CheckSaveDestination(Session& session, const std::string& folder);

}  // namespace salvora
