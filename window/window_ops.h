#pragma once
// Everything an engine may do to the window: texts and states of controls,
// progress bars, message boxes, the four trees, the wait dialog and the modal
// prompts. Engines see only this interface; the Qt window, the console and the
// recording fake of the tests implement it. Every call is synchronous: it has
// taken effect when it returns.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace salvora {

// Message box flags and answers.
enum MessageFlags : unsigned {
    kMbOk = 0,
    kMbYesNo = 1u << 0,
    kMbIconError = 1u << 1,
    kMbSystemModal = 1u << 2,
    kMbIconInformation = 1u << 3,
    kMbIconQuestion = 1u << 4,
};
enum MessageAnswer : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

inline constexpr const char* kAppCaption = "SalvoraDataRetriever";
inline constexpr unsigned kErrorBox = kMbIconError | kMbSystemModal;

enum class TreeId { Disk, Partition, FileSystem, Folder };
// Opaque item handle; 0 means no item (as a parent: the top level).
using TreeItem = std::uint64_t;
inline constexpr TreeItem kNoItem = 0;

// Check-box state images.
enum CheckState : int { kNoCheck = 0, kUnchecked = 1, kChecked = 2, kPartlyChecked = 3 };

enum class BadSectorAnswer : int { Retry = 0, Skip = 1, RetryAll = 2, SkipAll = 3 };

// Answer of the Replace File Confirmation prompt; the two paths come back as
// the user left them in the prompt's boxes.
enum class ReplaceButton : int { Overwrite, Skip, Rename, Abort };
struct ReplaceChoice {
    ReplaceButton button = ReplaceButton::Skip;
    bool applyToAll = false;
    std::string existingPath;  // box "Recovered File"
    std::string renamePath;    // box "Rename File"
};

enum class WriteErrorChoice : int { Abort, Skip, SkipAll };

// What a save or a raw recovery leaves, told once at its end.
struct RunSummary {
    enum class Kind { Save, Carve };
    Kind kind = Kind::Save;
    bool stopped = false;
    std::string folder;                // where the files went
    std::uint64_t files = 0;           // files written
    std::uint64_t bytes = 0;           // bytes they hold
    std::uint64_t filesShort = 0;      // written shorter than their size, or of a guessed length
    std::uint64_t filesNotSaved = 0;   // taken, but nothing written
    struct Problem {
        std::string file;
        std::string what;  // what became of it, in words
    };
    std::vector<Problem> problems;     // the files to look at
    std::vector<std::string> notes;    // whole messages, each shown on its own by a plain front end
};

// The summary in words: how the run ended, a line per count, and all of it
// with the files to look at and the notes.
std::string RunSummaryHeading(const RunSummary& summary);
std::vector<std::string> RunSummaryCounts(const RunSummary& summary);
std::string RunSummaryText(const RunSummary& summary);

// Tree item-expanding notification: raised by the tree when the program
// expands an item for the first time (and by user expansions).
using ExpandingHandler = std::function<void(TreeId, TreeItem, bool expanding)>;

class WindowOps {
public:
    virtual ~WindowOps() = default;

    // Control text and numbers, by control id.
    virtual void SetText(int id, const std::string& text) = 0;
    virtual void SetNumber(int id, std::uint32_t value) { SetText(id, std::to_string(value)); }
    virtual std::string GetText(int id) = 0;
    // Decimal value of a control's text; ok is false when it is not a number.
    virtual std::uint32_t GetNumber(int id, bool* ok = nullptr);

    // Control state.
    virtual void Show(int id, bool visible) = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual bool IsChecked(int id) = 0;

    // Progress bars: position 0-100 and the text drawn on the bar.
    virtual void SetProgress(int id, int position) = 0;
    virtual void SetProgressText(int id, const std::string& text) = 0;
    // A bar's position and whether a control is shown, as last set; for the
    // window's own timer. -1 and false from a front end that keeps neither.
    virtual int GetProgress(int id) {
        (void)id;
        return -1;
    }
    virtual bool IsControlShown(int id) {
        (void)id;
        return false;
    }

    // Blocks until answered; returns a MessageAnswer.
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;

    // Trees.
    virtual TreeItem InsertItem(TreeId tree, TreeItem parent, const std::string& text, int image,
                                int selectedImage) = 0;
    virtual void SetItemText(TreeId tree, TreeItem item, const std::string& text) = 0;
    virtual std::string GetItemText(TreeId tree, TreeItem item) = 0;
    virtual void SetItemImage(TreeId tree, TreeItem item, int image, int selectedImage) = 0;
    // What a pointer resting on the item tells beyond its text; a front end
    // without tooltips ignores it.
    virtual void SetItemToolTip(TreeId tree, TreeItem item, const std::string& text) {
        (void)tree;
        (void)item;
        (void)text;
    }
    virtual void SetCheckState(TreeId tree, TreeItem item, int state) = 0;
    virtual int GetCheckState(TreeId tree, TreeItem item) = 0;
    virtual void Expand(TreeId tree, TreeItem item) = 0;
    virtual void Collapse(TreeId tree, TreeItem item) = 0;
    // First child of item; with kNoItem, the first top-level item.
    virtual TreeItem FirstChild(TreeId tree, TreeItem item) = 0;
    virtual TreeItem NextSibling(TreeId tree, TreeItem item) = 0;
    virtual TreeItem Parent(TreeId tree, TreeItem item) = 0;
    virtual bool HasChildren(TreeId tree, TreeItem item) = 0;
    virtual void DeleteItem(TreeId tree, TreeItem item) = 0;
    virtual void DeleteAllItems(TreeId tree) = 0;
    virtual void SelectItem(TreeId tree, TreeItem item) = 0;
    // The selected item of a tree; kNoItem when none.
    virtual TreeItem SelectedItem(TreeId tree) {
        (void)tree;
        return kNoItem;
    }

    // The handler the trees call on item-expanding (installed by the front end).
    void SetExpandingHandler(ExpandingHandler handler) { expanding_ = std::move(handler); }

    // Wait dialog: shown without blocking the caller.
    virtual void ShowWaitDialog() = 0;
    virtual void CloseWaitDialog() = 0;

    // Modal prompts.
    virtual BadSectorAnswer AskBadSector() = 0;
    // File Saving: the path typed or browsed, nullopt on Cancel. The caller
    // checks it and asks again while it cannot be used.
    virtual std::optional<std::string> AskDestinationFolder() { return std::nullopt; }
    // Replace File Confirmation for an existing destination file.
    virtual ReplaceChoice AskReplace(const std::string& existingPath, const std::string& renamePath) {
        return {ReplaceButton::Skip, false, existingPath, renamePath};
    }
    // Error Writing Destination.
    virtual WriteErrorChoice AskWriteError() { return WriteErrorChoice::Skip; }
    // Open or save dialog for a recovery log ("*.WNF"); nullopt on Cancel.
    virtual std::optional<std::string> AskLogFile(bool forSaving) {
        (void)forSaving;
        return std::nullopt;
    }
    // The end of a save or a raw recovery. The caller does not wait for the
    // user; a front end without a summary window shows each note as a message.
    virtual void ShowSummary(const RunSummary& summary);

protected:
    void RaiseExpanding(TreeId tree, TreeItem item, bool expanding) {
        if (expanding_) expanding_(tree, item, expanding);
    }

private:
    ExpandingHandler expanding_;
};

}  // namespace salvora
