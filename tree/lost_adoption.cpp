#include "tree/lost_adoption.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/flat_index.h"
#include "base/text.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/control_ids.h"
#include "window/percent_bar.h"

namespace salvora {

void AdoptLostDirectories(Session& session, RecordTable& table, int progressId, std::uint32_t rootParent) {
    WindowOps& w = session.window;
    w.Show(ctl::kStopSearching, false);
    const int n = table.RowCount();
    // Parents are matched against the self cells as text; an index of them
    // keeps this linear in the rows.
    FlatTextSet selves;
    selves.Reserve(static_cast<std::size_t>(n), static_cast<std::size_t>(n) * 8);
    for (int j = 0; j < n; ++j) selves.Insert(EntryRow::SelfCell(table, j));

    PercentBar progress(session.window, progressId, false);
    int lastShown = -1, pending = -1;
    auto show = [&](int i) {
        w.SetText(ctl::kProgressCaption, "Searching Lost Directories " + DecSigned(i) + "/" + DecSigned(n));
        progress.Set(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(n));
        lastShown = i;
    };
    for (int i = 0; i < n; ++i) {
        if (session.StopRequested()) break;
        const std::string parent = EntryRow::ParentCell(table, i);
        if (DecimalToUInt32(parent) == rootParent) continue;
        if (!selves.Contains(parent)) EntryRow::SetParent(table, i, Dec(LostFolderId));
        if (i == 0) continue;
        // The caption moves at most once per 1024 rows or percent step; the
        // last row compared is always shown.
        const int pct = static_cast<int>(std::int64_t(i) * 100 / n);
        const int shownPct = lastShown < 0 ? -1 : static_cast<int>(std::int64_t(lastShown) * 100 / n);
        if (lastShown < 0 || i - lastShown >= 1024 || pct != shownPct) {
            show(i);
            pending = -1;
        } else {
            pending = i;
        }
    }
    if (pending >= 0) show(pending);
}

void AdoptFolderCycles(RecordTable& table, std::uint32_t rootParent) {
    const int n = table.RowCount();
    const std::string lost = Dec(LostFolderId);
    std::unordered_map<std::string, std::vector<int>> children;  // by parent text
    std::vector<char> reached(static_cast<std::size_t>(n), 0);
    std::vector<int> queue;
    for (int i = 0; i < n; ++i) {
        if (!EntryRow::IsFolderAt(table, i)) continue;
        const std::string parent = EntryRow::ParentCell(table, i);
        children[parent].push_back(i);
        // The tree starts from the root level and from "Lost"; the root's
        // own row (NTFS record 5) stands for the root.
        if (DecimalToUInt32(parent) == rootParent || parent == lost || EntryRow::SelfCell(table, i) == lost) {
            reached[static_cast<std::size_t>(i)] = 1;
            queue.push_back(i);
        }
    }
    auto spread = [&] {
        while (!queue.empty()) {
            const int at = queue.back();
            queue.pop_back();
            auto it = children.find(EntryRow::SelfCell(table, at));
            if (it == children.end()) continue;
            for (int child : it->second)
                if (!reached[static_cast<std::size_t>(child)]) {
                    reached[static_cast<std::size_t>(child)] = 1;
                    queue.push_back(child);
                }
        }
    };
    spread();
    std::unordered_map<std::string, int> bySelf;  // first folder row of each self
    for (int i = n - 1; i >= 0; --i)
        if (EntryRow::IsFolderAt(table, i)) bySelf[EntryRow::SelfCell(table, i)] = i;
    std::unordered_set<int> walked;
    for (int i = 0; i < n; ++i) {
        if (reached[static_cast<std::size_t>(i)] || !EntryRow::IsFolderAt(table, i)) continue;
        // Up from i until a folder comes round again: that one is on the
        // circle, and i below it keeps its parent.
        walked.clear();
        int at = i;
        while (walked.insert(at).second) {
            auto up = bySelf.find(EntryRow::ParentCell(table, at));
            if (up == bySelf.end() || reached[static_cast<std::size_t>(up->second)]) break;
            at = up->second;
        }
        EntryRow::SetParent(table, at, lost);
        reached[static_cast<std::size_t>(at)] = 1;
        queue.push_back(at);
        spread();
    }
}

}  // namespace salvora
