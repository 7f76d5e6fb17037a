// The preview pane: each kind of content in its own view, and the real
// window previewing files of a FAT image as the user selects them.
#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <filesystem>

#include "save/preview.h"
#include "tests/ui/window_fixture.h"
#include "tests/wizard/wizard_fixture.h"
#include "ui/window/preview_pane.h"

namespace salvora::testing {
namespace {

using Kind = ui::PreviewContent::Kind;

// The braces pick the iterator-range constructor, since a char pointer is no initializer for a
// byte. Each char converts modulo 256, so a byte such as 0xC3 keeps its value even where char is
// signed.
std::vector<std::uint8_t> Bytes(const QByteArray& a) { return {a.begin(), a.end()}; }

// Encodes a plain one-colour picture in memory. JPEG is lossy, so the tests rely on its dimensions
// and never on exact pixels.
QByteArray Jpeg(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 30));
    QByteArray out;
    // The buffer writes straight into out, so out has to be declared first and outlive it.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG"));
    return out;
}

// Four runs of 00 to ff: the mask brings i = 256 back to 0. The first sixteen bytes, 00 to 0f, are
// what the expected first hex line spells out, and the zero and control bytes keep it from passing
// as text.
QByteArray Binary() {
    QByteArray b;
    for (int i = 0; i < 1024; ++i) b.append(static_cast<char>(i & 0xFF));
    return b;
}

struct ContentCase {
    const char* name;
    QByteArray bytes;
    Kind kind;
    // Compared for Kind::Text alone; the other kinds pass an empty string.
    const char* encoding;  // of a text
    QString shows;         // the text view's start, or the hex view's first line
};

class PreviewContentTest : public ::testing::TestWithParam<ContentCase> {};

// The data is filled in by hand, with no disk behind it, so a failure here lies in
// MakePreviewContent or in the pane and not in reading.
TEST_P(PreviewContentTest, EachKindIsShownInItsView) {
    const ContentCase& c = GetParam();
    PreviewData d;
    d.file.name = c.name;
    d.file.size = static_cast<std::uint64_t>(c.bytes.size());
    d.status = SavedStatus::Whole;
    d.bytes = Bytes(c.bytes);
    ui::PreviewPane pane;
    pane.resize(400, 300);
    pane.Show(ui::MakePreviewContent(d));
    // Fatal on a mismatch, because the switch below looks into the view that belongs to the
    // expected kind.
    ASSERT_EQ(pane.ShownKind(), c.kind);
    EXPECT_TRUE(pane.Caption()->text().startsWith(QString::fromUtf8(c.name))) << pane.Caption()->text().toStdString();
    switch (c.kind) {
        case Kind::Picture:
            EXPECT_FALSE(pane.Picture()->pixmap().isNull());
            // This is the size of the picture itself, as made by Jpeg(64, 48), not the size it
            // takes in the 400 by 300 pane.
            EXPECT_TRUE(pane.Caption()->text().contains(QStringLiteral("64 × 48")));
            break;
        case Kind::Text:
            EXPECT_EQ(pane.Encoding().toStdString(), c.encoding);
            EXPECT_TRUE(pane.TextView()->toPlainText().startsWith(c.shows)) << pane.TextView()->toPlainText().toStdString();
            break;
        case Kind::Hex:
            EXPECT_TRUE(pane.HexView()->toPlainText().startsWith(c.shows)) << pane.HexView()->toPlainText().left(80).toStdString();
            break;
        case Kind::Nothing: break;
    }
}

// The first two texts spell the same words: ü is C3 BC in UTF-8 but the single byte FC in Latin-1,
// and FC DF is not valid UTF-8. Their literals are split before the "e", which the hex escape
// would otherwise swallow. The UTF-16 text holds zero bytes, so its length is given: 2 for the
// byte order mark and 5 times 2 for the letters make 12.
INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewContentTest,
    ::testing::Values(
        ContentCase{"photo.jpg", Jpeg(64, 48), Kind::Picture, "", {}},
        ContentCase{"utf8.txt", QByteArray("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\n"), Kind::Text, "UTF-8",
                    QStringLiteral("Grüße aus Köln")},
        ContentCase{"latin1.txt", QByteArray("Gr\xFC\xDF" "e aus K\xF6ln\n"), Kind::Text, "Latin-1",
                    QStringLiteral("Grüße aus Köln")},
        ContentCase{"utf16.txt", QByteArray("\xFF\xFEG\0r\0\xFC\0\xDF\0e\0", 12), Kind::Text, "UTF-16LE",
                    QStringLiteral("Grüße")},
        ContentCase{"data.bin", Binary(), Kind::Hex, "",
                    QStringLiteral("00000000  00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |................|")}),
    [](const ::testing::TestParamInfo<ContentCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a case name, so "photo.jpg"
        // becomes "photo_jpg".
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A FAT disk holding a picture, a text and a larger binary file.
std::string MakePreviewDisk(const TempDir& dir) {
    const std::string image = dir / "disk.img";
    MakeMbrFatDisk(image, kWizardVolumeStart, 32768, 16, "-s 4");
    // Must use the same start as MakeMbrFatDisk above, or mcopy would not find the volume.
    const std::string t = ShellQuote(MtoolsTarget(image, kWizardVolumeStart));
    QFile jpeg(QString::fromStdString(dir / "photo.jpg"));
    EXPECT_TRUE(jpeg.open(QIODevice::WriteOnly));
    jpeg.write(Jpeg(64, 48));
    jpeg.close();
    // Noise does not compress: a picture past the first read, which a cut PNG would not give.
    QImage noise(700, 700, QImage::Format_RGB32);
    // The fixed seed gives the same noise on every run. The inner loop assigns x inside the call,
    // so each pixel continues from the last; unsigned arithmetic wraps at 32 bits by definition.
    std::uint32_t x = 1;
    for (int y = 0; y < noise.height(); ++y)
        for (int i = 0; i < noise.width(); ++i) noise.setPixel(i, y, x = x * 1664525u + 1013904223u);
    EXPECT_TRUE(noise.save(QString::fromStdString(dir / "noise.png"), "PNG"));
    // Guards the premise: if the file fitted in the first read, the noise.png check would prove
    // nothing.
    EXPECT_GT(std::filesystem::file_size(dir / "noise.png"), ui::kPreviewFirstRead);
    // Octal escapes, since a POSIX printf need not know hex ones: 303 274 is C3 BC (ü) and 303 237
    // is C3 9F (ß).
    MustRun("printf 'Gr\\303\\274\\303\\237e\\n' > " + ShellQuote(dir / "note.txt"));
    // Differs on each run, so the test compares with this file and not with fixed bytes. 70000
    // bytes leave plenty beyond the 5000 that the test asks for.
    MustRun("head -c 70000 /dev/urandom > " + ShellQuote(dir / "data.bin"));
    for (const char* f : {"photo.jpg", "noise.png", "note.txt", "data.bin"})
        MustRun("mcopy -i " + t + " " + ShellQuote(dir / f) + " ::/" + f);
    return image;
}

struct PreviewWindow : WindowFixture {
    ui::PreviewPane* Pane() { return window.findChild<ui::PreviewPane*>(); }
    QTreeView* List() { return window.ListView(ctl::kResultList); }
    // Gives the row as the list shows it, the first match if a name occurs twice, or -1. The views
    // are synced first so that the model holds the current results.
    int Row(const std::string& name) {
        window.SyncViews();
        for (int r = 0; r < List()->model()->rowCount(); ++r)
            if (List()->model()->index(r, 0).data().toString().toStdString() == name) return r;
        return -1;
    }
    // Clicks the file's row and waits for its preview.
    void Select(const std::string& name) {
        const int row = Row(name);
        ASSERT_GE(row, 0) << name;
        // Set up before the click, so that a preview shown during the click itself is counted too.
        QSignalSpy shown(Pane(), &ui::PreviewPane::previewShown);
        // visualRect answers in viewport coordinates, which is why the click goes to the viewport
        // and not to the list.
        const QRect r = List()->visualRect(List()->model()->index(row, 0));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        // A fatal failure leaves only this method; the calling test runs on.
        ASSERT_TRUE(WaitUntil([&] { return shown.count() > 0; })) << name;
        EXPECT_TRUE(Pane()->Caption()->text().startsWith(QString::fromStdString(name)));
    }
};

TEST(WindowPreview, SelectingRowsOfARealFatVolumeShowsTheirBytes) {
    PreviewWindow f;
    f.Open(MakePreviewDisk(f.dir));
    ASSERT_NE(f.Pane(), nullptr);
    EXPECT_FALSE(f.Pane()->isVisible()) << "the pane belongs to the browse page";
    f.ClickDisk(0);
    f.Click(ctl::kStandardSearch);
    f.Click(ctl::kNext);
    f.Click(ctl::kNext);
    ASSERT_TRUE(WaitUntil([&] { return f.Idle(); }));
    f.window.SyncViews();
    ASSERT_EQ(f.state().WizardStep, kStepBrowse);
    // The folder tree's first top-level item is clicked by its text, which brings up the file list
    // that Select works on.
    f.ClickItem(TreeId::Folder, f.window.GetItemText(TreeId::Folder, f.window.FirstChild(TreeId::Folder, kNoItem)));
    ASSERT_TRUE(WaitUntil([&] { return f.Pane()->isVisible(); }));

    f.Select("photo.jpg");
    EXPECT_EQ(f.Pane()->ShownKind(), Kind::Picture);
    f.Select("noise.png");
    EXPECT_EQ(f.Pane()->ShownKind(), Kind::Picture);
    // The caption must not speak of a first part, as this file is shown from all of its bytes.
    EXPECT_FALSE(f.Pane()->Caption()->text().contains(QStringLiteral("the first"))) << f.Pane()->Caption()->text().toStdString();
    f.Select("note.txt");
    EXPECT_EQ(f.Pane()->ShownKind(), Kind::Text);
    EXPECT_EQ(f.Pane()->TextView()->toPlainText(), QStringLiteral("Grüße\n"));
    f.Select("data.bin");
    EXPECT_EQ(f.Pane()->ShownKind(), Kind::Hex);
    // A look is no save: the run's counters stay as they were.
    EXPECT_EQ(f.session.save.Progress.bytesSaved.load(), 0u);
    EXPECT_EQ(f.session.save.Tally.Total(), 0u);

    // Hidden, it reads nothing; shown again, it previews the current row.
    ui::PreviewPane* pane = f.Pane();
    ClickButton(pane->Toggle());
    EXPECT_FALSE(pane->Wanted());
    EXPECT_FALSE(pane->TextView()->isVisible());
    // Created after the pane is hidden, so it counts only what the second click brings about.
    QSignalSpy shown(pane, &ui::PreviewPane::previewShown);
    ClickButton(pane->Toggle());
    ASSERT_TRUE(WaitUntil([&] { return shown.count() > 0; }));
    // No row was clicked in between, so data.bin is still the current one.
    EXPECT_EQ(pane->ShownKind(), Kind::Hex);

    // The bound: the first bytes, whole, and said to be cut.
    f.Settle();
    // FromRow wants a row of ResultList, which may differ from the row on screen, so the view's
    // index is mapped back to its source.
    const int row = ui::SourceIndex(f.List()->model()->index(f.Row("data.bin"), 0)).row();
    const std::optional<PreviewSubject> subject = PreviewSubject::FromRow(f.session.tables.ResultList, row);
    ASSERT_TRUE(subject);
    std::atomic<bool> stop{false};
    // At most 5000 of the 70000 bytes are asked for. The status is still Whole, and cut alone
    // tells that more follows.
    const PreviewData d = ReadPreview(f.session, *subject, stop, 5000);
    EXPECT_EQ(d.status, SavedStatus::Whole) << d.reason;
    EXPECT_TRUE(d.cut);
    std::vector<std::uint8_t> first = ReadFileBytes(f.dir / "data.bin");
    first.resize(5000);
    EXPECT_EQ(d.bytes, first);
    // Raised before the call, so the read has to notice it without any help from timing.
    stop = true;
    EXPECT_EQ(ReadPreview(f.session, *subject, stop).status, SavedStatus::Stopped);
}

}  // namespace
}  // namespace salvora::testing
