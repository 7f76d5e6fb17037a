// The file list's cells (types from the MIME database, sizes people read,
// the state's mark) and the find-and-filter proxy over its model: filters
// and sorting on the keys, never on the shown text.
#include <gtest/gtest.h>

#include <QLocale>
#include <string>
#include <vector>

#include "base/record_table.h"
#include "session/row_views.h"
#include "ui/window/file_cells.h"
#include "ui/window/file_list_proxy.h"
#include "ui/window/table_model.h"

namespace salvora::testing {
namespace {

using ui::FileListProxy;
using ui::kSortKeyRole;

struct ListFixture {
    RecordTable table{{"Name", "Type", "Size", "Date", "Time", "Debug Info 1", "Debug Info 2", "Debug Info 3",
                       "State"}};
    ui::TableModel* model = nullptr;
    FileListProxy proxy;

    ListFixture() {
        Add("Photos", "Folder", "0", "", "", "");
        Add("Old", "Deleted Folder", "0", "", "", "");
        Add("beach.jpg", "Deleted File", "1957034", "7-Mar-2003", "10:21", "whole");
        Add("sea.JPG", "Deleted File", "20000", "12-Jan-2010", "09:00", "partly overwritten (25%)");
        Add("notes.txt", "Text file", "900", "1-Feb-2003", "23:59", "");
        Add("table.csv", "Deleted File", "100000000", "7-Mar-2003", "10:20", "overwritten");
        Add("blob.bin", "File", "5", "31-Dec-2024", "00:00", "");
        model = new ui::TableModel(table, false, &proxy);
        proxy.setSourceModel(model);
    }
    void Add(const char* name, const char* type, const char* size, const char* date, const char* time,
             const char* state) {
        FileRow f;
        f.name = name;
        f.type = type;
        f.size = size;
        f.date = date;
        f.time = time;
        f.state = state;
        f.Insert(table, table.RowCount());
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (int r = 0; r < proxy.rowCount(); ++r) out.push_back(proxy.index(r, 0).data().toString().toStdString());
        return out;
    }
    QVariant Shown(int row, int column, int role = Qt::DisplayRole) const { return model->index(row, column).data(role); }
};

TEST(FileListCells, TypesSizesAndStates) {
    ListFixture f;
    // The kinds table names the text file; the MIME database the others.
    EXPECT_EQ(f.Shown(4, 1).toString(), "Text file");
    EXPECT_TRUE(f.Shown(2, 1).toString().startsWith("Deleted ")) << f.Shown(2, 1).toString().toStdString();
    EXPECT_NE(f.Shown(2, 1).toString(), "Deleted File");
    EXPECT_NE(f.Shown(5, 1).toString(), "Deleted File");
    // Sizes people read, the exact bytes in the tooltip; folders show none.
    EXPECT_EQ(f.Shown(2, 2).toString(), QLocale().formattedDataSize(1957034, 1, QLocale::DataSizeTraditionalFormat));
    EXPECT_EQ(f.Shown(2, 2, Qt::ToolTipRole).toString(), QLocale().toString(1957034) + " bytes");
    EXPECT_EQ(f.Shown(0, 2).toString(), "");
    // A coloured mark beside a deleted file's state, none for a live file.
    EXPECT_FALSE(f.Shown(2, 8, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(f.Shown(4, 8, Qt::DecorationRole).isValid());
    EXPECT_NE(ui::StateColour(Recoverability::Whole), ui::StateColour(Recoverability::Overwritten));
}

TEST(FileListProxy, FiltersByNameDeletedStateFamilySizeAndDate) {
    ListFixture f;
    EXPECT_EQ(f.Names().size(), 7u);
    f.proxy.SetNamePattern("*.jpg");
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"beach.jpg", "sea.JPG"}));
    f.proxy.SetNamePattern("ea");  // a bare word: names that hold it
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"beach.jpg", "sea.JPG"}));
    f.proxy.SetNamePattern("");
    f.proxy.SetDeletedOnly(true);
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"Old", "beach.jpg", "sea.JPG", "table.csv"}));
    FileFilter states;
    states.AddState(StateFilter::Whole);
    states.AddState(StateFilter::Partly);
    f.proxy.SetStates(states.states);
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"beach.jpg", "sea.JPG"}));
    f.proxy.SetStates(0);
    f.proxy.SetDeletedOnly(false);
    f.proxy.SetFamily("documents");
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"notes.txt", "table.csv"}));
    f.proxy.SetFamily("");
    f.proxy.SetSizeRange(1000, 2000000);
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"beach.jpg", "sea.JPG"}));
    f.proxy.SetSizeRange(0, 0);
    f.proxy.SetDateRange(ui::DateKey("1-Mar-2003", ""), ui::DateKey("7-Mar-2003", "10:20"));
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"table.csv"}));
}

TEST(FileListProxy, SortsSizesAsNumbersAndDatesAsDates) {
    ListFixture f;
    f.proxy.SetFamily("pictures");
    f.proxy.SetFamily("");
    f.proxy.SetDeletedOnly(false);
    f.proxy.sort(2, Qt::AscendingOrder);
    // As text "100000000" < "1957034" < "20000" < "5" < "900"; as numbers not.
    std::vector<std::string> names = f.Names();
    names.erase(names.begin(), names.begin() + 2);  // the folders, size 0
    EXPECT_EQ(names, (std::vector<std::string>{"blob.bin", "notes.txt", "sea.JPG", "beach.jpg", "table.csv"}));
    f.proxy.sort(3, Qt::DescendingOrder);
    names = f.Names();
    names.resize(5);
    // Day, month and year, then the time: 2024, 2010, 7-Mar-2003 10:21, 10:20, 1-Feb-2003.
    EXPECT_EQ(names, (std::vector<std::string>{"blob.bin", "sea.JPG", "beach.jpg", "table.csv", "notes.txt"}));
    f.proxy.sort(8, Qt::AscendingOrder);
    EXPECT_EQ(f.Names().front(), "beach.jpg");  // whole first
}

}  // namespace
}  // namespace salvora::testing
