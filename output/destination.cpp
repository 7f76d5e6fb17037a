/*
 * Decides whether recovered files may be written to a folder. The examined device or image is
 * reduced to an identity by stat and the folder to the device number of its file system; the two
 * are then compared through the block devices and files that lie beneath them.
 * ChooseSaveDestination hands each typed path to PrepareSaveDestination, which checks the nearest
 * existing folder, creates the missing ones and checks again. Between these functions an empty
 * string means accepted, and other text is the message to show.
 */
#include "output/destination.h"

#include <algorithm>
#include <sys/stat.h>

#include "output/dest_file.h"
#include "session/session.h"

namespace salvora {

namespace {

// The nearest folder of `path` that exists ("." for a bare relative name):
// what new folders would be created in.
std::string NearestExisting(std::string path) {
    // With only /mnt present, /mnt/a/b is cut to /mnt/a and then to /mnt, which is returned. Each
    // pass removes a slash, so the loop ends.
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        struct stat st {};
        // A regular file on the way also stops the search; RefusalFor then rejects it, since it
        // demands a directory.
        if (!path.empty() && ::stat(path.c_str(), &st) == 0) return path;
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) return ".";
        if (slash == 0) return "/";
        path.resize(slash);
    }
}

bool Contains(const std::vector<FileId>& ids, const FileId& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The refusal for a folder that exists, or "" when files may go there.
std::string RefusalFor(Session& session, const std::string& folder, const std::string& shown) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kUnableToCreateFolder + shown;
    // The device number comes from stat, so links and mount points along the path are already
    // resolved when the comparison is made.
    switch (RelationToExamined(IdentifyExamined(ExaminedPath(session)), st.st_dev)) {
        case ExaminedRelation::OnExaminedDisk: return kDestinationOnExaminedDisk + shown;
        case ExaminedRelation::InsideExaminedImage: return kDestinationOnMountOfImage + shown;
        case ExaminedRelation::Apart: break;
    }
    return "";
}

}  // namespace

std::string ExaminedPath(Session& session) {
    if (session.state.FloppySelected()) return session.disk.Resolve("\\\\.\\A:");
    return session.disk.Resolve(session.CurrentDevice());
}

ExaminedIdentity IdentifyExamined(const std::string& path) {
    ExaminedIdentity e;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return e;
    if (S_ISBLK(st.st_mode)) {
        // st_rdev is the device's own number; st_dev would name the file system that holds the
        // device node.
        e.known = e.block = true;
        e.rdev = st.st_rdev;
    } else if (S_ISREG(st.st_mode)) {
        e.known = true;
        e.file = {st.st_dev, st.st_ino};
    }
    return e;
}

ExaminedRelation RelationToExamined(const ExaminedIdentity& examined, dev_t folderDev, const SystemViews& views) {
    if (!examined.known) return ExaminedRelation::Apart;
    // A file system mounted straight from the examined device reports that device's number, so
    // this case needs no walk through the views.
    if (examined.block && folderDev == examined.rdev) return ExaminedRelation::OnExaminedDisk;
    const Foundation below = FoundationOfFileSystem(folderDev, views);
    // For an image the question is whether the folder's file system is built on that file; merely
    // sharing a disk with the image leaves the folder Apart.
    if (!examined.block)
        return Contains(below.files, examined.file) ? ExaminedRelation::InsideExaminedImage : ExaminedRelation::Apart;
    // The examined device may itself be a mapping, an array or a loop device:
    // what matters is whether the two stacks share a disk or a file.
    const Foundation disk = FoundationOfBlockDevice(examined.rdev, views);
    for (const std::string& a : below.blocks)
        for (const std::string& b : disk.blocks)
            if (BlockFoldersOverlap(a, b)) return ExaminedRelation::OnExaminedDisk;
    for (const FileId& f : below.files)
        if (Contains(disk.files, f)) return ExaminedRelation::OnExaminedDisk;
    return ExaminedRelation::Apart;
}

bool IsOnExaminedDisk(Session& session, const std::string& folder, const SystemViews& views) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    return RelationToExamined(IdentifyExamined(ExaminedPath(session)), st.st_dev, views) != ExaminedRelation::Apart;
}

std::string CheckSaveDestination(Session& session, const std::string& folder) {
    return RefusalFor(session, folder, folder);
}

std::string PrepareSaveDestination(Session& session, const std::string& folder) {
    if (folder.empty()) return kUnableToCreateFolder;
    // Checked before creating anything, so not even a folder lands on the
    // examined disk.
    const std::string existing = NearestExisting(folder);
    // The check looks at the existing folder, but the message shows the path as it was typed.
    const std::string refusal = RefusalFor(session, existing, folder);
    if (!refusal.empty()) return refusal;
    CreateFolderChain(folder);
    // CreateFolderChain reports no failure, so this second check is what notices a folder that
    // could not be made. It also tests the file system on which the finished path really lies.
    return RefusalFor(session, folder, folder);
}

bool ChooseSaveDestination(Session& session) {
    for (;;) {
        std::optional<std::string> typed = session.window.AskDestinationFolder();
        if (!typed) {
            session.save.SaveDestination.clear();
            return false;
        }
        const std::string refusal = PrepareSaveDestination(session, *typed);
        if (!refusal.empty()) {
            session.window.MessageBox(refusal, kAppCaption, kErrorBox);
            continue;
        }
        session.save.SaveDestination = *typed;
        return true;
    }
}

}  // namespace salvora
