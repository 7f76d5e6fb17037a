/*
 * Drives the questions a save run puts to the user, with answers queued in a test window instead
 * of real dialogs. It covers choosing the destination, recognising a destination that lies on the
 * examined image, confirming a replacement and reacting to a write error. The answers end up in
 * the session's save state as a path, a remembered replace answer and the skip and abort flags.
 * Several checks depend on values left there by the step before, so the order inside a test
 * matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "output/destination.h"
#include "save/save_prompts.h"
#include "tests/support/image_tools.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;

// Members are built in the order declared: image takes its path from dir, so dir must come first.
// The session is also destroyed before the folder that holds its image.
struct SavePromptsTest : ::testing::Test {
    TempDir dir;
    std::string image = dir / "disk.img";
    TestSession t;
    void SetUp() override {
        CreateSparseFile(image, 1 << 20);
        t.Attach(image);
    }
};

// One call keeps asking until an answer is accepted or cancelled, so the first call uses up four
// queued answers and shows one message for each of the three refusals.
TEST_F(SavePromptsTest, DestinationExistingCreatedOrRefused) {
    fs::create_directory(dir / "out");
    WriteFileBytes(dir / "plain", {1, 2, 3});
    const std::string longName = dir / std::string(300, 'n').replace(0, 1, "L");
    t.window.QueueDestination(dir / "plain");        // a file, not a folder
    t.window.QueueDestination(dir / "plain/sub");    // below a file
    t.window.QueueDestination(std::string());        // nothing typed
    t.window.QueueDestination(dir / "out");          // existing: accepted
    ASSERT_TRUE(ChooseSaveDestination(t.session));
    EXPECT_EQ(t.session.save.SaveDestination, dir / "out");
    auto msgs = t.window.Messages();
    ASSERT_EQ(msgs.size(), 3u);
    // The path follows the message text with no separator, which is why the empty answer leaves
    // the bare text in the third message.
    EXPECT_EQ(msgs[0].text, "Unable to create folder/directory" + (dir / "plain"));
    EXPECT_EQ(msgs[0].caption, "SalvoraDataRetriever");
    EXPECT_EQ(msgs[0].flags, unsigned(kMbIconError | kMbSystemModal));
    EXPECT_EQ(msgs[1].text, "Unable to create folder/directory" + (dir / "plain/sub"));
    EXPECT_EQ(msgs[2].text, "Unable to create folder/directory");

    // Absent: created with every folder missing on the way; a trailing
    // slash is taken as typed; a name past 260 characters is kept whole.
    t.window.QueueDestination(dir / "A/B/C");
    ASSERT_TRUE(ChooseSaveDestination(t.session));
    EXPECT_EQ(t.session.save.SaveDestination, dir / "A/B/C");
    EXPECT_TRUE(fs::is_directory(dir / "A/B/C"));
    t.window.QueueDestination(dir / "new/");
    ASSERT_TRUE(ChooseSaveDestination(t.session));
    EXPECT_EQ(t.session.save.SaveDestination, dir / "new/");
    EXPECT_TRUE(fs::is_directory(dir / "new"));
    // The last part of longName has 300 characters; dropping 45 leaves 255, the usual limit for a
    // single name on Linux file systems. With the test folder in front, the whole path still
    // passes 260.
    t.window.QueueDestination(longName.substr(0, longName.size() - 45));
    ASSERT_TRUE(ChooseSaveDestination(t.session));
    EXPECT_EQ(t.session.save.SaveDestination, longName.substr(0, longName.size() - 45));
    EXPECT_GT(t.session.save.SaveDestination.size(), 260u);
    EXPECT_TRUE(fs::is_directory(t.session.save.SaveDestination));

    // Cancel differs from an empty answer: it ends the asking, and it clears the destination
    // accepted before instead of keeping it.
    t.window.QueueDestination(std::nullopt);  // Cancel
    EXPECT_FALSE(ChooseSaveDestination(t.session));
    EXPECT_EQ(t.session.save.SaveDestination, "");
}

// A fake sysfs in which the test folder's file system sits on a loop device
// (or one of its partitions) backed by `backing`.
std::string FakeSys(const TempDir& dir, const std::string& folder, const std::string& backing, bool partition) {
    // The folder's real device number names the link made below, so a lookup for this folder ends
    // in the fake tree. The check is an EXPECT because gtest's ASSERT macros need a function
    // returning void.
    struct stat st {};
    EXPECT_EQ(::stat(folder.c_str(), &st), 0);
    const std::string sys = dir / "sys";
    fs::path disk = fs::path(sys) / "devices/virtual/block/loop7";
    fs::create_directories(disk / "loop");
    fs::create_directories(disk / "loop7p1");
    // As in the real sysfs, a partition's folder has a "partition" file but no loop folder of its
    // own; the backing file has to be found one level up, at the disk.
    WriteFileBytes((disk / "loop7p1" / "partition").string(), {'1', '\n'});
    // sysfs ends the value with a newline, so the path matches the image only once that is
    // stripped.
    std::string text = backing + "\n";
    WriteFileBytes((disk / "loop" / "backing_file").string(), std::vector<std::uint8_t>(text.begin(), text.end()));
    fs::create_directories(fs::path(sys) / "dev/block");
    // Entries in dev/block are links named major:minor, for example 7:1, pointing to the device's
    // own folder.
    fs::create_symlink(partition ? disk / "loop7p1" : disk,
                       fs::path(sys) / "dev/block" / (std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev))));
    return sys;
}

TEST_F(SavePromptsTest, FolderOnLoopMountOfTheExaminedImageIsRecognised) {
    fs::create_directory(dir / "mnt");
    EXPECT_FALSE(IsOnExaminedDisk(t.session, dir / "mnt"));  // the real /sys knows no such loop
    // Only sysfs is faked; the mount table is the real one of this process.
    const std::string mounts = "/proc/self/mountinfo";
    {
        // Each case needs a fresh folder, since creating the same link a second time would throw.
        TempDir sysDir;
        EXPECT_TRUE(IsOnExaminedDisk(t.session, dir / "mnt", {FakeSys(sysDir, dir / "mnt", image, false), mounts}));
    }
    {
        TempDir sysDir;
        EXPECT_TRUE(IsOnExaminedDisk(t.session, dir / "mnt", {FakeSys(sysDir, dir / "mnt", image, true), mounts}));
    }
    {
        TempDir sysDir;
        // Here a loop device is found as well, but its backing file is another image, so the
        // folder is accepted as a destination.
        WriteFileBytes(dir / "other.img", {0});
        EXPECT_FALSE(
            IsOnExaminedDisk(t.session, dir / "mnt", {FakeSys(sysDir, dir / "mnt", dir / "other.img", true), mounts}));
    }
}

// ConfirmReplace returns whether to write and puts the path to use into its argument. It asks on
// every call, even after an "all" answer: six calls give six prompts, so acting on the remembered
// answer is left to the caller.
TEST_F(SavePromptsTest, ReplaceProposalsAndAnswers) {
    SaveState& s = t.session.save;
    struct Case {
        ReplaceButton button;
        bool all;
        int answer;
        bool write;
        bool usesRename;
    };
    const Case cases[] = {
        {ReplaceButton::Overwrite, false, ReplaceOverwrite, true, false},
        {ReplaceButton::Overwrite, true, ReplaceOverwriteAll, true, false},
        {ReplaceButton::Skip, false, ReplaceSkip, false, false},
        {ReplaceButton::Skip, true, ReplaceSkipAll, false, false},
        {ReplaceButton::Rename, false, ReplaceRename, true, true},
        {ReplaceButton::Rename, true, ReplaceRenameAll, true, true},
    };
    const std::string original = "/Out/a.jpg";
    // The copy's number goes before the extension, so it still opens with its program.
    const std::string renamed = "/Out/a (2).jpg";
    for (const Case& c : cases) {
        t.window.QueueReplace({c.button, c.all, "", ""});
        std::string path = original;
        EXPECT_EQ(ConfirmReplace(t.session, path), c.write);
        EXPECT_EQ(s.ReplaceAnswer.load(), c.answer);
        EXPECT_EQ(path, c.usesRename ? renamed : original);
        EXPECT_EQ(s.Progress.AbortRequested.load(), 0);
    }
    auto prompts = t.window.ReplacePrompts();
    ASSERT_EQ(prompts.size(), 6u);
    EXPECT_EQ(prompts[0], std::make_pair(original, renamed));
    EXPECT_EQ(prompts[1], std::make_pair(original, renamed));

    // The user edits a box before choosing: the edited path is used.
    t.window.QueueReplace({ReplaceButton::Overwrite, false, "/Out/b.jpg", ""});
    std::string path = original;
    EXPECT_TRUE(ConfirmReplace(t.session, path));
    EXPECT_EQ(path, "/Out/b.jpg");

    // Abort with the check box cleared: remembered as skip-all, run stops.
    t.window.QueueReplace({ReplaceButton::Abort, false, "", ""});
    path = original;
    EXPECT_FALSE(ConfirmReplace(t.session, path));
    EXPECT_EQ(s.ReplaceAnswer.load(), ReplaceSkipAll);
    EXPECT_EQ(s.Progress.AbortRequested.load(), 1);
}

TEST_F(SavePromptsTest, RenameProposalNeverNamesAnExistingFile) {
    const std::string a = dir / "a.jpg";
    WriteFileBytes(a, {1});
    WriteFileBytes(dir / "a (2).jpg", {2});  // left by an earlier run
    WriteFileBytes(dir / "a (3).jpg", {3});
    t.window.QueueReplace({ReplaceButton::Rename, false, "", ""});
    std::string path = a;
    // The number starts at 2 and rises until the name is free: (2) and (3) are taken, so (4) is
    // proposed.
    EXPECT_TRUE(ConfirmReplace(t.session, path));
    EXPECT_EQ(path, dir / "a (4).jpg");
}

TEST_F(SavePromptsTest, WriteErrorAnswers) {
    SaveProgress& p = t.session.save.Progress;
    t.window.QueueWriteError(WriteErrorChoice::Skip);
    ReportWriteError(t.session);
    EXPECT_EQ(p.SkipRequested.load(), 1);
    EXPECT_EQ(p.AbortRequested.load(), 0);
    EXPECT_EQ(p.SkipAllWriteErrors.load(), 0);

    // A Stop pressed before the failure survives a Skip.
    p.SkipRequested = 0;
    p.AbortRequested = 1;
    t.window.QueueWriteError(WriteErrorChoice::Skip);
    ReportWriteError(t.session);
    EXPECT_EQ(p.AbortRequested.load(), 1);
    p.AbortRequested = 0;

    p.SkipRequested = 0;
    t.window.QueueWriteError(WriteErrorChoice::SkipAll);
    ReportWriteError(t.session);
    EXPECT_EQ(p.SkipRequested.load(), 1);
    EXPECT_EQ(p.AbortRequested.load(), 0);
    EXPECT_EQ(p.SkipAllWriteErrors.load(), 1);
    EXPECT_EQ(t.window.WriteErrorPrompts(), 3);

    // Later failures: silent skips.
    p.SkipRequested = 0;
    // No answer is queued for this call: SkipAllWriteErrors is already 1, so the skip is set
    // without a prompt and the count stays at 3.
    ReportWriteError(t.session);
    EXPECT_EQ(p.SkipRequested.load(), 1);
    EXPECT_EQ(t.window.WriteErrorPrompts(), 3);

    // A new session is needed because the first one no longer prompts. SkipRequested starts at 1
    // to show that Abort clears it, and Abort also sets SkipAllWriteErrors, so failures while the
    // run is stopping raise no further prompt.
    TestSession fresh;
    SaveProgress& q = fresh.session.save.Progress;
    q.SkipRequested = 1;
    fresh.window.QueueWriteError(WriteErrorChoice::Abort);
    ReportWriteError(fresh.session);
    EXPECT_EQ(q.SkipRequested.load(), 0);
    EXPECT_EQ(q.AbortRequested.load(), 1);
    EXPECT_EQ(q.SkipAllWriteErrors.load(), 1);
}

}  // namespace
}  // namespace salvora::testing
