// The preview's read of exFAT files, live and deleted, listed by a scan of
// the volume: the first bytes of each, as the engine would save them.
#include <gtest/gtest.h>

#include <filesystem>

#include "save/preview.h"
#include "session/row_views.h"
#include "tests/exfat/exfat_fixture.h"
#include "tests/scan/scan_fixture.h"
#include "tests/support/test_images.h"

namespace salvora::testing {
namespace {

TEST(ExfatPreview, FirstBytesOfLiveAndDeletedRootFiles) {
    DriverFixture f;
    const std::string image = f.dir / "tree.img";
    std::filesystem::copy_file(ImageSet("exfat-tree", f.dir) + "/tree.img", image);
    const std::uint64_t start = ExfatTreeFiles::kStart;
    f.Prepare(image, "exFAT", kModeStandard, start, start + ExfatTreeFiles::kVolumeBytes / 512);
    f.Scan();
    Session& s = f.t.session;
    s.state.TempFolder = f.dir.path();
    const ExfatTreeFiles content = ExfatTreeContent();
    constexpr std::uint64_t kLimit = 3000;
    s.tables.ResultList.Clear();
    ListExfatFiles(s, 0, 0);
    int checked = 0, cut = 0;
    for (int r = 0; r < s.tables.ResultList.RowCount(); ++r) {
        const std::optional<PreviewSubject> file = PreviewSubject::FromRow(s.tables.ResultList, r);
        // An overwritten file's clusters hold another file's bytes now.
        if (!file || (file->deleted && file->state != "whole")) continue;
        const auto& from = file->deleted ? content.deleted : content.live;
        const auto it = from.find(file->name);
        if (it == from.end()) continue;
        SCOPED_TRACE(file->name);
        std::atomic<bool> stop{false};
        const PreviewData d = ReadPreview(s, *file, stop, kLimit);
        const std::vector<std::uint8_t>& want = it->second;
        EXPECT_EQ(d.status, SavedStatus::Whole) << d.reason;
        EXPECT_EQ(d.cut, want.size() > kLimit);
        EXPECT_EQ(d.bytes, std::vector<std::uint8_t>(want.begin(), want.begin() + std::min<std::size_t>(want.size(), kLimit)));
        ++checked;
        cut += d.cut;
    }
    EXPECT_GE(checked, 3);
    EXPECT_GE(cut, 1);
    EXPECT_EQ(s.save.Progress.bytesSaved.load(), 0u);
}

}  // namespace
}  // namespace salvora::testing
