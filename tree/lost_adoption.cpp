#include "tree/lost_adoption.h"

#include <unordered_set>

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
    std::unordered_set<std::string> selves;
    selves.reserve(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) selves.insert(EntryRow::SelfCell(table, j));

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
        if (!selves.count(parent)) EntryRow::SetParent(table, i, Dec(LostFolderId));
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

}  // namespace salvora
