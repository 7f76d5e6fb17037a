#pragma once
// The destination of recovered files: asked for, checked, and never on the
// disk being examined.
#include <string>

#include "output/block_topology.h"

namespace salvora {

struct Session;

inline constexpr const char* kUnableToCreateFolder = "Unable to create folder/directory";
inline constexpr const char* kDestinationOnExaminedDisk =
    "The destination lies on the disk being recovered; choose another drive: ";
inline constexpr const char* kDestinationOnMountOfImage =
    "The destination lies inside the image being recovered; choose another drive: ";

// File Saving. Asks until the typed path is an existing folder or can be
// created with the folders missing on the way, then stores it whole in
// SaveDestination and returns true. Cancel empties SaveDestination and
// returns false. A folder on the disk being examined, or inside a mount of
// the examined image, is refused before anything is created.
bool ChooseSaveDestination(Session& session);

// The real path of the disk being examined, as the sector reader opens it.
std::string ExaminedPath(Session& session);

// The disk being examined as the destination check compares it: a block
// device by its device number, an image file by its identity.
struct ExaminedIdentity {
    bool known = false;
    bool block = false;
    dev_t rdev = 0;  // block device
    FileId file{};   // image file
};
ExaminedIdentity IdentifyExamined(const std::string& path);

enum class ExaminedRelation {
    Apart,                // writing there leaves the examined disk alone
    OnExaminedDisk,       // the file system ends on the examined disk, a partition of it, or a file on it
    InsideExaminedImage,  // the file system is held by the examined image file (FUSE or loop)
};
// What writing on the file system whose files report device number
// `folderDev` would do to the examined disk, by the mounts and block devices
// that views describe.
ExaminedRelation RelationToExamined(const ExaminedIdentity& examined, dev_t folderDev, const SystemViews& views = {});

// True when writing into the existing `folder` would write onto the disk
// being examined or into the examined image.
bool IsOnExaminedDisk(Session& session, const std::string& folder, const SystemViews& views = {});

// Empty when files may be written into `folder`; otherwise the message that
// refuses it: not a folder, on the examined disk or one of its partitions, or
// inside a mount of the examined image.
std::string CheckSaveDestination(Session& session, const std::string& folder);

// Makes `folder` ready to receive files: its nearest existing folder is
// checked as CheckSaveDestination does, then the folders missing on the way
// are created and the result checked. Empty on success, else the message.
std::string PrepareSaveDestination(Session& session, const std::string& folder);

}  // namespace salvora
