/*
 * Checks how window calls turn into lines on a text stream: status lines, progress, message boxes,
 * prompts and trees. Each ConsoleWindowTest builds a fresh Console, whose window writes to a
 * string stream, reads scripted input and takes the time from a clock moved by hand, so exact
 * output and times can be compared. Three groups of answers are covered: those typed at a
 * terminal, those taken from the options, and the fallback once input has ended. Two tests put a
 * Session on top of the window, to show that code which asks in a loop or keeps an answer for
 * later gets on with unattended replies. TerminalTextTest feeds one table of byte strings to both
 * the text function and the stream filter.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "cli/console_window.h"
#include "cli/terminal_text.h"
#include "disk/sector_reader.h"
#include "output/destination.h"
#include "save/save_prompts.h"
#include "session/session.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

using namespace std::chrono_literals;

// Member order matters: the window comes last, because its initialiser calls Streams(), which
// hands out pointers to `err`, `in` and this object. Those members must already exist then and
// must outlive the window. A Console has to stay at its address for the same reason.
struct Console {
    std::ostringstream err;
    std::istringstream in;
    std::chrono::steady_clock::time_point clock{};
    ConsoleWindow window;

    // The defaults describe a run with both streams redirected and nothing to read, which gives
    // plain line output and configured answers.
    explicit Console(ConsoleOptions options = {}, bool errTerminal = false, bool inTerminal = false,
                     const std::string& input = "")
        : in(input), window(std::move(options), Streams(errTerminal, inTerminal)) {}

    // The fixed width of 120 leaves room for caption, bar and times on one line, whatever terminal
    // runs the tests. `now` reads the member at every call, so adding to `clock` is enough to let
    // time pass.
    ConsoleStreams Streams(bool errTerminal, bool inTerminal) {
        ConsoleStreams s;
        s.err = &err;
        s.in = &in;
        s.errIsTerminal = errTerminal;
        s.inIsTerminal = inTerminal;
        s.terminalWidth = 120;
        s.now = [this] { return clock; };
        return s;
    }
};

// Of the first eleven values 0, 10 and 20 print; repeats and the values between them stay quiet.
// 23 prints because 5 s have gone by, 24 does not after 1 s more, so hiding the bar has to print
// 24 as the final state. The 2 that follows is below the last value and prints as a new start.
TEST(ConsoleWindowTest, PlainOutputPrintsStatusChangesAndProgressAtStartEveryTenthAndEnd) {
    Console c;
    c.window.SetText(ctl::kStatusLine, "Calculating Partition Params. Please Wait...");
    c.window.SetText(ctl::kStatusLine, "Calculating Partition Params. Please Wait...");  // unchanged: quiet
    c.window.SetText(ctl::kProgressCaption, "Calculating Partition Params...");
    for (int p : {0, 0, 1, 1, 1, 2, 9, 10, 11, 19, 20}) {
        c.window.SetProgress(ctl::kProgress, p);
        // This text is stored for the control but must not show up in the plain output compared
        // below.
        c.window.SetProgressText(ctl::kProgress, "12345");
    }
    c.clock += 5s;  // a slow stretch still shows it moves
    c.window.SetProgress(ctl::kProgress, 23);
    c.clock += 1s;
    c.window.SetProgress(ctl::kProgress, 24);
    c.window.SetProgress(ctl::kRawProgress, 140);  // clamped; no caption known
    c.window.Show(ctl::kProgress, false);          // ends on where it stopped
    c.window.SetProgress(ctl::kProgress, 2);       // shown again: a new run of work
    EXPECT_EQ(c.err.str(),
              "Calculating Partition Params. Please Wait...\n"
              "Calculating Partition Params...: 0% Completed\n"
              "Calculating Partition Params...: 10% Completed\n"
              "Calculating Partition Params...: 20% Completed\n"
              "Calculating Partition Params...: 23% Completed\n"
              "Progress: 100% Completed\n"
              "Calculating Partition Params...: 24% Completed\n"
              "Calculating Partition Params...: 2% Completed\n");
    EXPECT_EQ(c.window.GetText(ctl::kProgressCaption), "Calculating Partition Params...");
    // The stored value is clamped as well as the printed one: 140 reads back as 100.
    EXPECT_EQ(c.window.Progress(ctl::kRawProgress), 100);
    EXPECT_FALSE(c.window.IsShown(ctl::kProgress));
    // This control was never touched, so a control counts as shown until it is hidden.
    EXPECT_TRUE(c.window.IsShown(ctl::kNext));
}

// Quiet mode also drops status lines, and a terminal makes no difference to it. The progress value
// is still recorded, so code that reads it back gets 100.
TEST(ConsoleWindowTest, QuietPrintsNoProgressButMessagesAndQuestions) {
    for (bool terminal : {false, true}) {
        ConsoleOptions quiet;
        quiet.showProgress = false;
        Console c(quiet, terminal);
        c.window.SetText(ctl::kStatusLine, "Searching...");
        for (int p = 0; p <= 100; ++p) c.window.SetProgress(ctl::kProgress, p);
        c.window.SetProgressText(ctl::kProgress, "12345");
        c.window.Show(ctl::kProgress, false);
        EXPECT_EQ(c.err.str(), "") << terminal;
        EXPECT_EQ(c.window.Progress(ctl::kProgress), 100);
        c.window.MessageBox("Disk full", "SalvoraDataRetriever", kMbIconError);
        EXPECT_EQ(c.err.str(), "SalvoraDataRetriever: Disk full\n");
    }
}

// A quarter done in 30 s means 120 s in total, hence 01:30 left. The bar has 24 cells, and 25% of
// them gives the 6 filled ones.
TEST(ConsoleWindowTest, TerminalRedrawsOneBarLineWithElapsedAndRemainingTime) {
    Console c({}, /*errTerminal=*/true);
    c.window.SetText(ctl::kProgressCaption, "Validating Partition ...");
    c.window.SetProgress(ctl::kProgress, 0);
    c.clock += 30s;
    c.window.SetProgress(ctl::kProgress, 25);
    // Kept as a snapshot: its length marks where the output of the later calls begins.
    const std::string bar = c.err.str();
    EXPECT_EQ(bar.find('\n'), std::string::npos);
    EXPECT_NE(bar.rfind("\rValidating Partition ... [######------------------] 25% Completed  00:30 elapsed, 01:30 left"),
              std::string::npos)
        << bar;

    // A status line lands above the bar, which is drawn again below it.
    c.window.SetText(ctl::kStatusLine, "Searching Lost Directories. Please Wait...");
    std::string out = c.err.str().substr(bar.size());
    // Before the status text there may be just carriage returns and blanks, which wipe the old
    // bar. Anything else there would be a remnant of the bar mixed into the line.
    EXPECT_EQ(out.find("Searching Lost Directories. Please Wait...\n"), out.find_first_not_of("\r "));
    EXPECT_NE(out.find("\rValidating Partition ... [######"), std::string::npos);

    // The bar line has no line break of its own, so it must be ended before other output follows.
    c.window.FinishLine();
    EXPECT_EQ(c.err.str().back(), '\n');
}

// The line break in the text turns into '?', while the one ending each printed line is the
// window's own. C2 9B is one control in two bytes and gives one '?', as does the lone 9B. The
// literals are split after \x9B because the digits of "31m" would otherwise be read as part of the
// hex escape.
TEST(ConsoleWindowTest, ControlCharactersInTextsNeverReachTheTerminal) {
    Console c;
    c.window.SetText(ctl::kStatusLine, "name\x1b[2J\r\n");
    c.window.SetText(ctl::kStatusLine, "c1\xC2\x9B" "31m and raw\x9B" "31m");
    c.window.SetText(ctl::kProgressCaption, "bar\x1b]0;title\x07");
    c.window.SetProgress(ctl::kProgress, 5);
    EXPECT_EQ(c.err.str(), "name?[2J??\nc1?31m and raw?31m\nbar?]0;title?: 5% Completed\n");
}

// Every control (C0, DEL, C1) and every byte outside well-formed UTF-8 is
// one '?'; letters of any script pass. The stream filter keeps its output's
// own line breaks and tabs, even across writes that cut a sequence.
TEST(TerminalTextTest, ControlsAndStrayBytesBecomeQuestionMarks) {
    // `text` is the result of TerminalText, which replaces line breaks and tabs too; `stream` is
    // what the filter lets through. A carriage return is replaced in both, since it would let
    // output overwrite its own line.
    struct Case {
        std::string in, text, stream;
    };
    // Malformed sequences count by byte: the encoded surrogate gives three marks, the two overlong
    // forms 2 + 3 = 5, the cut one two. C2 A0, the no-break space, lies just past the C1 range and
    // passes.
    const Case cases[] = {
        {"red\x1B[31mname\x07.txt", "red?[31mname?.txt", "red?[31mname?.txt"},
        {"tab\tline\nend\r", "tab?line?end?", "tab\tline\nend?"},
        {"del\x7F", "del?", "del?"},
        {"csi\xC2\x9B" "2J nel\xC2\x85", "csi?2J nel?", "csi?2J nel?"},
        {"raw\x9B" "2J\xFF", "raw?2J?", "raw?2J?"},
        {"surrogate\xED\xA0\x80", "surrogate???", "surrogate???"},
        {"overlong\xC0\xAF\xE0\x80\xAF", "overlong?????", "overlong?????"},
        {"cut\xE2\x82", "cut??", "cut??"},
        {"Caf\xC3\xA9 \xE5\xA0\xB1 \xF0\x9F\x98\x80 \xC2\xA0", "Caf\xC3\xA9 \xE5\xA0\xB1 \xF0\x9F\x98\x80 \xC2\xA0",
         "Caf\xC3\xA9 \xE5\xA0\xB1 \xF0\x9F\x98\x80 \xC2\xA0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalText(c.in), c.text) << c.in;
        std::ostringstream target;
        {
            // The inner block ends the filter's life before the target is read. Bytes held back
            // for an unfinished sequence, as in the "cut" case, must have come out by then.
            TerminalFilterBuf filter(target.rdbuf());
            std::ostream out(&filter);
            for (char ch : c.in) out << ch;  // a byte at a time: every sequence is cut
        }
        EXPECT_EQ(target.str(), c.stream) << c.in;
    }
}

// The "y" waiting in the input must not be used: the first options are not interactive, and the
// second set lacks a terminal. A yes/no box shows its automatic answer in brackets, a plain box
// shows none, and an empty caption leaves out the prefix.
TEST(ConsoleWindowTest, MessageBoxesArePrintedAndAnsweredFromOptions) {
    Console c({}, false, false, "y\n");
    EXPECT_EQ(c.window.MessageBox("Unable to calculate partition parameters", kAppCaption, kErrorBox), kIdOk);
    EXPECT_EQ(c.window.MessageBox("Do you want to Exit?", kAppCaption, kMbYesNo), kIdNo);
    ConsoleOptions yes;
    yes.yesNoAnswer = kIdYes;
    yes.interactive = true;  // but standard input is not a terminal: never read
    c.window.SetOptions(yes);
    EXPECT_EQ(c.window.MessageBox("Do you want to save the recovery?", kAppCaption, kMbYesNo), kIdYes);
    EXPECT_EQ(c.window.MessageBox("Select partition type", "", kMbOk), kIdOk);
    EXPECT_EQ(c.err.str(),
              "SalvoraDataRetriever: Unable to calculate partition parameters\n"
              "SalvoraDataRetriever: Do you want to Exit? [No]\n"
              "SalvoraDataRetriever: Do you want to save the recovery? [Yes]\n"
              "Select partition type\n");
    // The line is still there, which proves that no question consumed any input.
    std::string left;
    std::getline(c.in, left);
    EXPECT_EQ(left, "y");
}

TEST(ConsoleWindowTest, InteractiveQuestionsAreAskedOnTheTerminalUntilInputEnds) {
    ConsoleOptions o;
    o.interactive = true;
    o.destinationFolder = "/configured";
    // One line per attempt: "maybe" is rejected and "yes" taken; "l" skips all bad sectors; "r!"
    // is rename, with '!' for apply to all; "q" is rejected and "l" taken; the folder loses its
    // surrounding blanks and wins over the configured one. That uses up the script, so the next
    // question meets the end of input.
    Console c(o, false, /*inTerminal=*/true, "maybe\nyes\nl\nr!\nq\nl\n  /out/dir  \n");
    EXPECT_EQ(c.window.MessageBox("Do you want to Exit?", kAppCaption, kMbYesNo), kIdYes);  // asked twice
    EXPECT_EQ(c.window.AskBadSector(), BadSectorAnswer::SkipAll);
    ReplaceChoice r = c.window.AskReplace("/out/a.jpg", "/out/a.jpg.Oruv1");
    EXPECT_EQ(r.button, ReplaceButton::Rename);
    EXPECT_TRUE(r.applyToAll);
    EXPECT_EQ(r.renamePath, "/out/a.jpg.Oruv1");
    EXPECT_EQ(c.window.AskWriteError(), WriteErrorChoice::SkipAll);  // "q" is asked again
    EXPECT_EQ(c.window.AskDestinationFolder(), std::optional<std::string>("/out/dir"));
    // Input ended: the configured answers, without blocking.
    EXPECT_EQ(c.window.MessageBox("Do you want to Exit?", kAppCaption, kMbYesNo), kIdNo);
    EXPECT_EQ(c.window.AskBadSector(), BadSectorAnswer::RetryAll);
    EXPECT_EQ(c.window.AskLogFile(true), std::nullopt);
    EXPECT_NE(c.err.str().find("Do you want to Exit? [y/N] "), std::string::npos);
}

// Every prompt has its own option, and the paths passed to AskReplace come back unchanged in the
// choice, so the caller can act on the result alone.
TEST(ConsoleWindowTest, PromptsWithoutTerminalTakeTheConfiguredAnswers) {
    ConsoleOptions o;
    o.badSectorAnswer = BadSectorAnswer::Skip;
    o.destinationFolder = "/dest";
    o.replaceButton = ReplaceButton::Overwrite;
    o.replaceApplyToAll = true;
    o.writeErrorChoice = WriteErrorChoice::Abort;
    o.logFileToOpen = "/logs/scan.WNF";
    Console c(o);
    EXPECT_EQ(c.window.AskBadSector(), BadSectorAnswer::Skip);
    EXPECT_EQ(c.window.AskDestinationFolder(), std::optional<std::string>("/dest"));
    ReplaceChoice r = c.window.AskReplace("/dest/x.doc", "/dest/x.doc.Oruv2");
    EXPECT_EQ(r.button, ReplaceButton::Overwrite);
    EXPECT_TRUE(r.applyToAll);
    EXPECT_EQ(r.existingPath, "/dest/x.doc");
    EXPECT_EQ(r.renamePath, "/dest/x.doc.Oruv2");
    EXPECT_EQ(c.window.AskWriteError(), WriteErrorChoice::Abort);
    EXPECT_EQ(c.window.AskLogFile(false), std::optional<std::string>("/logs/scan.WNF"));
    // The configured log answers the call with false; with true no file is chosen.
    EXPECT_EQ(c.window.AskLogFile(true), std::nullopt);
    EXPECT_NE(c.err.str().find("Bad Sector Encountered: Bad Sector encountered . [Skip]\n"), std::string::npos);
}

// Without a terminal the same folder would be offered after every failure, so a repeated request
// has to end in Cancel. A folder that worked is not used up and may be handed out again.
TEST(ConsoleWindowTest, ConfiguredDestinationThatCannotBeUsedEndsInCancel) {
    TempDir dir;
    ConsoleOptions o;
    WriteFileBytes(dir / "plain", {1});
    o.destinationFolder = dir / "plain/sub";  // below a file: no folder can be made there
    Console c(o);
    Session session(c.window);
    EXPECT_FALSE(ChooseSaveDestination(session));  // instead of asking forever
    EXPECT_NE(c.err.str().find("File Saving: [Cancel]\n"), std::string::npos);

    o.destinationFolder = dir / "out";
    // New options replace the answers of a live window, and the earlier Cancel must not stick.
    c.window.SetOptions(o);
    EXPECT_TRUE(ChooseSaveDestination(session));
    EXPECT_TRUE(ChooseSaveDestination(session));  // a later save run gets it again
    EXPECT_EQ(session.save.SaveDestination, dir / "out");
}

// Sectors 5 and 9 are faulty, so the reads of 4 to 5 and 8 to 9 meet one each. The first stores
// the default answer, Retry All, as the session's policy; the second finds it there, and the
// message appears just once.
TEST(ConsoleWindowTest, BadSectorDefaultStopsTheReaderAskingAgain) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    CreateSparseFile(image, 64 * 512);
    Console c;
    Session session(c.window);
    session.disk.AccessMethod = 'N';
    session.disk.MapDisk(1, image);
    session.state.CurrentDisk = 1;
    session.disk.SetProvider(std::make_shared<FaultySourceProvider>(std::set<std::uint64_t>{5, 9}));
    std::vector<std::uint8_t> buf(4 * 512);
    EXPECT_EQ(ReadSectors(session, 4, 2, buf.data()), 0);
    EXPECT_EQ(ReadSectors(session, 8, 2, buf.data()), 0);
    EXPECT_EQ(session.disk.BadSectorPolicy.load(), int(BadSectorAnswer::RetryAll));
    const std::string out = c.err.str();
    EXPECT_EQ(out, "Bad Sector Encountered: Bad Sector encountered . [Retry All]\n");
}

TEST(ConsoleWindowTest, TreesKeepOrderDeleteSubtreesAndDump) {
    Console c;
    ConsoleWindow& w = c.window;
    const TreeItem root = w.InsertItem(TreeId::Folder, kNoItem, "Root", 1, 1);
    const TreeItem a = w.InsertItem(TreeId::Folder, root, "A", 2, 2);
    const TreeItem b = w.InsertItem(TreeId::Folder, root, "B", 2, 2);
    const TreeItem cc = w.InsertItem(TreeId::Folder, root, "C", 2, 2);
    const TreeItem b1 = w.InsertItem(TreeId::Folder, b, "B1", 3, 3);
    w.InsertItem(TreeId::Disk, kNoItem, "Disk1", 0, 0);
    // The parent belongs to the folder tree, so the insert into the disk tree is refused.
    EXPECT_EQ(w.InsertItem(TreeId::Disk, a, "wrong tree", 0, 0), kNoItem);
    EXPECT_EQ(w.DumpTree(TreeId::Folder), "Root\n  A\n  B\n    B1\n  C\n");
    // A dump of a subtree starts its indentation at the given item.
    EXPECT_EQ(w.DumpTree(TreeId::Folder, b), "B\n  B1\n");

    w.SetCheckState(TreeId::Folder, b1, kChecked);
    EXPECT_EQ(w.GetCheckState(TreeId::Folder, b1), kChecked);
    EXPECT_EQ(w.GetCheckState(TreeId::Disk, b1), kNoCheck);  // items belong to one tree
    // Selecting a child of the item about to go checks that the selection is cleared for the whole
    // subtree, not just for its top.
    w.SelectItem(TreeId::Folder, b1);
    w.DeleteItem(TreeId::Folder, b);
    EXPECT_EQ(w.Selected(TreeId::Folder), kNoItem);
    EXPECT_EQ(w.NextSibling(TreeId::Folder, a), cc);
    EXPECT_EQ(w.NextSibling(TreeId::Folder, cc), kNoItem);
    // A handle kept after its item is deleted gives an empty text.
    EXPECT_EQ(w.GetItemText(TreeId::Folder, b1), "");
    EXPECT_EQ(w.Parent(TreeId::Folder, cc), root);
    // C was the last child, so the parent must fall back to A as its last one; otherwise D would
    // be linked behind a deleted item.
    w.DeleteItem(TreeId::Folder, cc);
    const TreeItem d = w.InsertItem(TreeId::Folder, root, "D", 2, 2);  // appended after the new last
    EXPECT_EQ(w.NextSibling(TreeId::Folder, a), d);
    EXPECT_EQ(w.DumpTree(TreeId::Folder), "Root\n  A\n  D\n");

    // Clearing one tree leaves the other as it was.
    w.DeleteAllItems(TreeId::Folder);
    EXPECT_EQ(w.FirstChild(TreeId::Folder, kNoItem), kNoItem);
    EXPECT_EQ(w.DumpTree(TreeId::Disk), "Disk1\n");
}

TEST(ConsoleWindowTest, FirstProgrammaticExpandRaisesTheNotificationThatFillsTheItem) {
    Console c;
    ConsoleWindow& w = c.window;
    int raised = 0;
    // The handler runs inside Expand and changes the same tree, so Expand may not hold a lock
    // these calls need, nor count on the item being unchanged afterwards.
    w.SetExpandingHandler([&](TreeId tree, TreeItem item, bool expanding) {
        ++raised;
        EXPECT_TRUE(expanding);
        // The handler calls back into the tree, as the folder-tree build does.
        w.SetItemText(tree, item, "Named");
        w.InsertItem(tree, item, "child", 0, 0);
    });
    const TreeItem item = w.InsertItem(TreeId::Folder, kNoItem, "?", 0, 0);
    w.Expand(TreeId::Folder, item);
    EXPECT_EQ(w.DumpTree(TreeId::Folder), "Named\n  child\n");
    w.Collapse(TreeId::Folder, item);
    EXPECT_FALSE(w.IsExpanded(TreeId::Folder, item));
    w.Expand(TreeId::Folder, item);
    EXPECT_TRUE(w.IsExpanded(TreeId::Folder, item));
    // Expanding again after a collapse does not raise it a second time, which would add the
    // children twice.
    EXPECT_EQ(raised, 1);
}

// One chain of 200000 levels: a delete that called itself per level could exhaust the stack.
TEST(ConsoleWindowTest, DeepTreesDeleteWithoutRecursion) {
    Console c;
    ConsoleWindow& w = c.window;
    TreeItem top = w.InsertItem(TreeId::Folder, kNoItem, "0", 0, 0), cur = top;
    for (int i = 1; i < 200000; ++i) cur = w.InsertItem(TreeId::Folder, cur, "x", 0, 0);
    EXPECT_EQ(w.DumpTree(TreeId::Folder, cur), "x\n");
    w.DeleteItem(TreeId::Folder, top);
    // The deepest item went with the top, and its old handle can still be asked.
    EXPECT_FALSE(w.HasChildren(TreeId::Folder, cur));
    EXPECT_EQ(w.FirstChild(TreeId::Folder, kNoItem), kNoItem);
}

// The terminal flag makes bar redraws and status lines compete for one stream. The text is not
// compared, because the order of the threads varies.
TEST(ConsoleWindowTest, WorkersMayCallFromSeveralThreads) {
    Console c({}, /*errTerminal=*/true);
    ConsoleWindow& w = c.window;
    const TreeItem root = w.InsertItem(TreeId::Folder, kNoItem, "Root", 0, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                w.InsertItem(TreeId::Folder, root, "f", 0, 0);
                w.SetProgress(ctl::kProgress, i % 101);
                // The changing number keeps the status from being dropped as unchanged.
                w.SetText(ctl::kStatusLine, "worker " + std::to_string(t) + " " + std::to_string(i % 3));
            }
        });
    // All workers must be done before the tree is walked and counted.
    for (auto& th : workers) th.join();
    int children = 0;
    for (TreeItem i = w.FirstChild(TreeId::Folder, root); i != kNoItem; i = w.NextSibling(TreeId::Folder, i))
        ++children;
    // 4 workers with 500 inserts each; a lost insert or a broken sibling link would change the
    // count.
    EXPECT_EQ(children, 2000);
}

}  // namespace
}  // namespace salvora::testing
