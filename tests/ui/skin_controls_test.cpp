// The skinned controls: what they draw (checked on their pixels), how they
// answer the mouse and the keyboard, and the pictures they draw from.
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QToolTip>
#include <array>

#include "tests/ui/ui_test_support.h"
#include "ui/skin/animated_picture.h"
#include "ui/skin/main_window_skin.h"
#include "ui/skin/pictures.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_dialog.h"
#include "ui/skin/static_controls.h"
#include "ui/skin/text_progress.h"
#include "ui/skin/transparent_button.h"

namespace salvora::testing {
namespace {

using namespace salvora::ui;

// Compares each channel on its own and ignores alpha. The tolerance is inclusive: with 8, a red of
// 247 still matches 255, while 246 does not.
bool Near(QRgb p, const QColor& c, int tolerance = 8) {
    return std::abs(qRed(p) - c.red()) <= tolerance && std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance;
}

// ---------------------------------------------------------------- text progress bar

const QColor kBar(255, 0, 0);
// The two fills share no channel and neither has green, so Scan can tell bar, rest and green
// lettering apart by channel values alone.
const QColor kBack(0, 0, 255);

struct BarCase {
    const char* name;
    int position;
    const char* text;      // set on the bar; empty: none
    const char* shown;     // what it must print
    bool colouredText;     // an explicit text colour (green) instead of the inverted default
};

// GoogleTest finds this by its name and signature and prints the case's name in a failure, in
// place of the struct's raw bytes.
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class TextProgressDrawing : public ::testing::TestWithParam<BarCase> {};

// Columns of the bar's inside that hold text pixels (neither fill colour).
struct TextPixels {
    // -1 means that no text pixel was found; the test checks this before it measures anything.
    int first = -1, last = -1;
    int strongBackInFilled = 0;  // text pixels in the back colour over the bar
    int strongBarInRest = 0;     // text pixels in the bar colour over the rest
    int green = 0;               // text pixels in the explicit colour
    int foreign = 0;             // anything that is none of those colours' blends
};

// Sorts the pixels inside a one-pixel border, which is left out. Columns below filled belong to
// the bar and the others to the rest; a pixel that differs from the fill of its side counts as
// text, soft letter edges included. The strong counters then take only nearly pure colours.
TextPixels Scan(const QImage& image, int filled) {
    TextPixels t;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x) {
            const QRgb p = image.pixel(x, y);
            const bool onBar = x < filled;
            if (Near(p, onBar ? kBar : kBack, 2)) continue;
            // Rows form the outer loop, so a later row may start further left, and the minimum has
            // to be kept over all of them.
            if (t.first < 0 || x < t.first) t.first = x;
            t.last = std::max(t.last, x);
            if (onBar && qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 30) ++t.strongBackInFilled;
            if (!onBar && qRed(p) > 200 && qBlue(p) < 60 && qGreen(p) < 30) ++t.strongBarInRest;
            if (qGreen(p) > 150 && qRed(p) < 90 && qBlue(p) < 90) ++t.green;
            // Blending red with blue yields no green, so inverted text must leave this at 0. Green
            // lettering has such soft edges by nature, and the test does not look at the count
            // then.
            if (qGreen(p) > 40 && qGreen(p) < 100) ++t.foreign;
        }
    return t;
}

TEST_P(TextProgressDrawing, PrintsItsTextInvertedOverTheBar) {
    const BarCase& c = GetParam();
    CTextProgressCtrl bar;
    bar.resize(240, 28);
    bar.SetBarColor(kBar);
    bar.SetBkColor(kBack);
    if (c.colouredText) bar.SetTextColor(QColor(0, 255, 0));
    // With no text set, the bar has to print its percentage, which is what the "Percentage" case
    // expects.
    if (*c.text) bar.SetWindowText(QString::fromLatin1(c.text));
    bar.SetPos(c.position);
    EXPECT_EQ(bar.ShownText(), QString::fromLatin1(c.shown));

    const QImage image = Grab(bar);
    // Position 45 gives 240 * 45 / 100 = 108 and position 50 gives 120. Both edges run through the
    // centred text, so letters lie on either side.
    const int filled = 240 * c.position / 100;
    // These two probes sit close to the left and right ends, clear of the centred text.
    EXPECT_TRUE(Near(image.pixel(2, 3), kBar));
    EXPECT_TRUE(Near(image.pixel(237, 3), kBack));
    const TextPixels t = Scan(image, filled);
    ASSERT_GE(t.first, 0) << "no text drawn";
    // The text drawn is the one expected: centred, as wide as its letters.
    const int advance = QFontMetrics(bar.font()).horizontalAdvance(QString::fromLatin1(c.shown));
    // The advance includes the blank space beside the outer letters, so the inked width may differ
    // by a few pixels.
    EXPECT_NEAR(t.last - t.first + 1, advance, 4);
    // 120 is the middle of the 240-pixel bar.
    EXPECT_NEAR((t.first + t.last) / 2.0, 120, 4);
    if (c.colouredText) {
        EXPECT_GT(t.green, 5);
        // An explicit colour replaces the inversion on both sides of the edge, so neither fill
        // colour may turn up in the letters.
        EXPECT_EQ(t.strongBackInFilled + t.strongBarInRest, 0);
    } else {
        EXPECT_GT(t.strongBackInFilled, 5) << "the part over the bar is not in the background colour";
        EXPECT_GT(t.strongBarInRest, 5) << "the rest is not in the bar colour";
        EXPECT_EQ(t.foreign, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextProgressDrawing,
                         ::testing::Values(BarCase{"Percentage", 50, "", "50%", false},
                                           BarCase{"SetText", 45, "45% Completed", "45% Completed", false},
                                           BarCase{"TextColour", 45, "45% Completed", "45% Completed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A set text takes precedence over the percentage, and SetShowText(false) silences both.
TEST(TextProgress, FortyFivePercentWithoutTextShowsThePercentage) {
    CTextProgressCtrl bar;
    bar.SetRange(0, 100);
    bar.SetPos(45);
    EXPECT_EQ(bar.ShownText(), QStringLiteral("45%"));
    bar.SetWindowText(QStringLiteral("45% Completed"));
    EXPECT_EQ(bar.ShownText(), QStringLiteral("45% Completed"));
    bar.SetShowText(false);
    EXPECT_EQ(bar.ShownText(), QString());
}

// Counts the paints a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets the event go on to the widget, so counting does not stop it from
    // painting.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(TextProgress, RepaintsOnlyWhenTheBarOrItsPercentageMoves) {
    CTextProgressCtrl bar;
    bar.resize(200, 24);
    bar.SetRange(0, 1000);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    PaintCounter counter;
    bar.installEventFilter(&counter);

    EXPECT_EQ(bar.SetPos(450), 0);  // returns the old position
    QApplication::processEvents();
    // The repaint for 450 has to be over before the counter is cleared, or it would be blamed on
    // the next step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }));
    counter.paints = 0;
    // Of 1000 steps on 200 pixels, 451 comes to 90.2 pixels and 45.1 percent, both cut to what 450
    // gave. The returned 450 shows that the earlier position was stored; the missing paint is a
    // saving, not a refused call.
    EXPECT_EQ(bar.SetPos(451), 450);  // 90 pixels and 45% both times
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    bar.SetPos(460);  // 92 pixels
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }));

    // A bar too narrow to widen with every percent still prints each one.
    bar.resize(20, 24);
    bar.SetRange(0, 100);
    bar.SetPos(45);
    QApplication::processEvents();
    // Cleared after the events have run, so paints caused by the resize, the new range and
    // position 45 are not taken for the one under test.
    counter.paints = 0;
    bar.SetPos(46);  // 9 pixels both times, but 46%
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }));
    EXPECT_EQ(bar.ShownText(), QStringLiteral("46%"));
}

// At 30 of 100 the lowest 30 rows, 70 to 99, are filled: row 95 lies in the bar and row 60 above
// it. A vertical bar prints no text, although its position is set.
TEST(TextProgress, VerticalBarFillsFromTheBottomAndEmptyRangeDrawsNothing) {
    CTextProgressCtrl bar;
    bar.SetVertical(true);
    bar.resize(20, 100);
    bar.SetBarColor(kBar);
    bar.SetBkColor(kBack);
    bar.SetPos(30);
    QImage image = Grab(bar);
    EXPECT_TRUE(Near(image.pixel(10, 95), kBar));
    EXPECT_TRUE(Near(image.pixel(10, 60), kBack));
    EXPECT_EQ(bar.ShownText(), QString());

    CTextProgressCtrl flat;
    flat.resize(100, 20);
    flat.SetBarColor(kBar);
    flat.SetBkColor(kBack);
    // An empty range has a span of 0, so no percentage can be worked out by division; the bar has
    // to stay empty even with its position at the upper end.
    flat.SetRange(50, 50);
    flat.SetPos(50);
    image = Grab(flat);
    // Samples the middle row, where a text would be drawn as well.
    for (int x = 0; x < 100; x += 7) EXPECT_TRUE(Near(image.pixel(x, 10), kBack)) << x;
    // Start at 0 so that the two 50s can only come from GetRange.
    int minimum = 0, maximum = 0;
    flat.GetRange(minimum, maximum);
    EXPECT_EQ(minimum, 50);
    EXPECT_EQ(maximum, 50);
}

// Each setter returns the value it replaces. A new bar has step 1 and position 0; StepIt moves it
// from 0 to 10, and OffsetPos(5) from 10 to 15.
TEST(TextProgress, StepAndOffsetMoveThePosition) {
    CTextProgressCtrl bar;
    EXPECT_EQ(bar.SetStep(10), 1);
    EXPECT_EQ(bar.StepIt(), 0);
    EXPECT_EQ(bar.OffsetPos(5), 10);
    EXPECT_EQ(bar.GetPos(), 15);
}

// ---------------------------------------------------------------- skinned button

struct ButtonCase {
    const char* name;
    // How many pictures the button is given: 3 means normal, pressed and disabled, otherwise only
    // the first two.
    int images;
    bool enabled;
    bool pressed;
    QColor expected;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class SkinButtonFace : public ::testing::TestWithParam<ButtonCase> {};

// Each state has a plain colour of its own, so a single pixel near the corner, away from the
// lettering, tells which picture was drawn.
TEST_P(SkinButtonFace, DrawsThePictureOfItsState) {
    const ButtonCase& c = GetParam();
    CSkinButton button(QStringLiteral("Next"));
    const SkinPicture red = SkinPicture::Solid(Qt::red, QSize(96, 28));
    const SkinPicture green = SkinPicture::Solid(Qt::green, QSize(96, 28));
    const SkinPicture blue = SkinPicture::Solid(Qt::blue, QSize(96, 28));
    if (c.images == 3)
        button.SetBitmaps(red, green, blue);
    else
        button.SetBitmaps(red, green);
    button.resize(button.sizeHint());
    button.setEnabled(c.enabled);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // The button stays down until the release further below, so the grab sees it pressed.
    if (c.pressed) QTest::mousePress(&button, Qt::LeftButton);
    const QImage image = Grab(button);
    EXPECT_TRUE(Near(image.pixel(2, 2), c.expected)) << std::hex << image.pixel(2, 2);
    if (c.pressed) {
        // The click is emitted on release, so a spy set up after the press still catches it.
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QTest::mouseRelease(&button, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 1);
        // Once released, the button must go back to its normal picture.
        EXPECT_TRUE(Near(Grab(button).pixel(2, 2), Qt::red));
    }
}

// The two disabled cases show the rule: without a third picture a disabled button keeps the first,
// and with one it shows that.
INSTANTIATE_TEST_SUITE_P(Cases, SkinButtonFace,
                         ::testing::Values(ButtonCase{"Normal", 2, true, false, Qt::red},
                                           ButtonCase{"Pressed", 2, true, true, Qt::green},
                                           ButtonCase{"DisabledWithTwoShowsTheFirst", 2, false, false, Qt::red},
                                           ButtonCase{"DisabledWithThreeShowsTheThird", 3, false, false, Qt::blue},
                                           ButtonCase{"PressedWithThree", 3, true, true, Qt::green}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SkinButton, ShowsItsTooltipWhileActive) {
    QWidget window;
    // The window owns the button as its child and deletes it.
    auto* button = new CSkinButton(QStringLiteral("Retry All"), &window);
    button->SetBitmaps(1373, 1374);
    button->SetTooltip(QStringLiteral("Yes To All"));
    window.resize(200, 80);
    button->move(20, 20);
    button->resize(button->sizeHint());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Yes To All"));

    const QPoint centre = button->rect().center();
    // Sent directly, because a real tooltip would need the mouse to rest on the button for Qt's
    // delay.
    QHelpEvent help(QEvent::ToolTip, centre, button->mapToGlobal(centre));
    QApplication::sendEvent(button, &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Yes To All"));
    QToolTip::hideText();
    // hideText may hide the tip only after a short delay, so the test waits for it.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));

    // Switched off, the widget's own tooltip is emptied so that Qt has nothing to show, but the
    // text is kept and Tooltip() still returns it.
    button->SetTooltip(QStringLiteral("Yes To All"), false);
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_EQ(button->Tooltip(), QStringLiteral("Yes To All"));
}

TEST(SkinButton, KeyboardPressesIt) {
    QWidget window;
    auto* next = new CSkinButton(QStringLiteral("&Next"), &window);
    next->SetBitmaps(1343, 1344, 1345);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(next, &QPushButton::clicked);
    next->setFocus();
    QTest::keyClick(next, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
    // Space presses whichever button has the focus, but a QPushButton answers Return only as a
    // default or auto-default button. The spy keeps counting, hence 2 after the second key.
    next->setDefault(true);
    QTest::keyClick(next, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 2);
}

class SkinButtonFont : public ::testing::TestWithParam<int> {};

// The lettering fits at any desktop font size: the button grows with it and
// no letter is cut off.
TEST_P(SkinButtonFont, LetteringIsNeverClipped) {
    CSkinButton button(QStringLiteral("Stop Search Partitions"));
    // A plain red face lets each pixel that is not red be taken as lettering.
    button.SetBitmaps(SkinPicture::Solid(Qt::red, QSize(96, 28)));
    QFont font = button.font();
    font.setPointSize(GetParam());
    button.setFont(font);
    const QFontMetrics fm(font);
    const QSize hint = button.sizeHint();
    EXPECT_GT(hint.height(), fm.height());
    button.resize(hint);
    const QImage image = Grab(button);
    // The box around the lettering, found pixel by pixel; -1 stands for nothing found yet.
    int first = -1, last = -1, top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!Near(image.pixel(x, y), Qt::red, 40)) {
                // The tolerance of 40 passes over the faintest letter edges, so the box follows
                // the visible ink.
                if (first < 0 || x < first) first = x;
                last = std::max(last, x);
                if (top < 0) top = y;
                // Rows are visited downwards, so the last one written is the lowest that holds
                // ink.
                bottom = y;
            }
    ASSERT_GE(first, 0);
    // Three free columns are required on the left and, with last at most width - 4, three on the
    // right; above and below, one free row is enough. Ink touching the edge would be a sign of
    // clipping.
    EXPECT_GE(first, 3);
    EXPECT_LE(last, image.width() - 4);
    EXPECT_GE(top, 1);
    EXPECT_LE(bottom, image.height() - 2);
    // The slack grows with the font, as the blank space beside the outer letters does: a font 16
    // pixels high is allowed 16 / 2 + 2 = 10.
    EXPECT_NEAR(last - first, fm.horizontalAdvance(QStringLiteral("Stop Search Partitions")), fm.height() / 2 + 2);
}

// From very small to very large, so that a button of fixed size could not pass.
INSTANTIATE_TEST_SUITE_P(PointSizes, SkinButtonFont, ::testing::Values(7, 10, 14, 20, 30));

// ---------------------------------------------------------------- backgrounds and labels

struct BackgroundCase {
    const char* name;
    int mode;
    QSize picture;
    // In the coordinates of the 60 by 40 widget.
    QPoint probe;
    bool red;  // whether the probe shows the picture (red) or the window colour
};

void PrintTo(const BackgroundCase& c, std::ostream* os) { *os << c.name; }

class SkinBackgroundMode : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(SkinBackgroundMode, DrawsThePictureInItsMode) {
    const BackgroundCase& c = GetParam();
    CSkinWidget widget;
    QPalette p = widget.palette();
    // White differs clearly from the red picture, so a probe outside the picture cannot match it
    // by chance.
    p.setColor(QPalette::Window, Qt::white);
    widget.setPalette(p);
    widget.resize(60, 40);
    // A red picture with a black pixel at its top-left corner.
    QImage picture(c.picture, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Marks where each copy of the picture begins, which plain red would not show.
    picture.setPixel(0, 0, qRgb(0, 0, 0));
    widget.SetBackground(SkinPicture(picture));
    widget.SetBackgroundMode(c.mode);
    // An unknown mode must leave the one just set in force; were it taken over, the probes below
    // would no longer fit c.mode.
    widget.SetBackgroundMode(7);  // ignored
    const QImage image = Grab(widget);
    EXPECT_EQ(Near(image.pixel(c.probe), Qt::red), c.red) << std::hex << image.pixel(c.probe);
    if (c.mode == kTile) {
        // Tiled from the top-left corner: the corner pixel repeats.
        EXPECT_TRUE(Near(image.pixel(0, 0), Qt::black));
        // With a 16 by 16 picture, (16, 16) is the corner of the second copy both across and down.
        EXPECT_TRUE(Near(image.pixel(c.picture.width(), c.picture.height()), Qt::black));
    }
}

// Centred in 60 by 40, the 20 by 10 picture covers columns 20 to 39 and rows 15 to 24, so (30, 20)
// hits it and (3, 3) misses. The 80-pixel picture is wider than the widget and must reach its left
// edge. When tiled, (58, 38) falls on pixel (10, 6) of a copy, which is red.
INSTANTIATE_TEST_SUITE_P(
    Modes, SkinBackgroundMode,
    ::testing::Values(BackgroundCase{"TileCoversAll", kTile, QSize(16, 16), QPoint(58, 38), true},
                      BackgroundCase{"CentreSmall", kCentre, QSize(20, 10), QPoint(30, 20), true},
                      BackgroundCase{"CentreLeavesTheEdges", kCentre, QSize(20, 10), QPoint(3, 3), false},
                      BackgroundCase{"CentreWiderStartsAtZero", kCentre, QSize(80, 10), QPoint(1, 20), true},
                      BackgroundCase{"StretchCoversAll", kStretch, QSize(10, 10), QPoint(58, 38), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the parent with an emptied label against the parent with the label hidden: any remains
// of the wide old text, or a background the label paints out of line, would make the two differ.
TEST(TransparentStatic, ANewTextLeavesNothingOfTheOldOne) {
    CSkinWidget parent;
    parent.resize(200, 60);
    QImage stripes(8, 8, QImage::Format_RGB32);
    stripes.fill(Qt::yellow);
    // The stripe gives the background a pattern; on a plain one, a shifted copy would go
    // unnoticed.
    for (int x = 0; x < 8; ++x) stripes.setPixel(x, 3, qRgb(0, 128, 0));
    parent.SetBackground(SkinPicture(stripes));
    auto* label = new CTransparentStatic2(QStringLiteral("WWWWWWWWWW"), &parent);
    label->setGeometry(10, 10, 180, 40);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    label->setText(QString());
    const QImage cleared = Grab(parent);
    label->hide();
    const QImage bare = Grab(parent);
    EXPECT_EQ(cleared, bare);
    label->show();
    label->setText(QStringLiteral("I"));
    // The counter-check: a label that never drew anything would pass the comparison above.
    EXPECT_NE(Grab(parent), bare);
}

TEST(ColorStatic, DrawsItsOwnColours) {
    CColorStatic label(QStringLiteral("Error copying current file : "));
    label.SetBackColor(Qt::white);
    label.SetTextColor(QColor(255, 0, 0));
    // The added margin keeps the probe at (1, 1) free of letters.
    label.resize(label.sizeHint() + QSize(20, 10));
    const QImage image = Grab(label);
    EXPECT_TRUE(Near(image.pixel(1, 1), Qt::white));
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 60) ++red;
    // Only strongly red pixels were counted, as blends with white have more green; a few stray
    // ones would not reach 20.
    EXPECT_GT(red, 20);
    EXPECT_EQ(label.TextColor(), QColor(255, 0, 0));
}

// SetInputEnabled(false) shuts out the user, not the program: clicks, double clicks and the space
// bar change nothing, while setChecked still works.
TEST(TransparentButton, WithInputOffItKeepsItsStateAgainstClicksAndKeys) {
    QWidget window;
    auto* check = new CTransparentButton(QStringLiteral("Apply answer to all"), &window);
    auto* radio = new CTransparentRadio(QStringLiteral("Raw Recovery"), &window);
    radio->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Proves that the click helper does toggle the box, without which the unchanged state further
    // down would mean nothing.
    ClickIndicator(check);
    EXPECT_TRUE(check->isChecked());
    check->SetInputEnabled(false);
    radio->SetInputEnabled(false);
    ClickIndicator(check);
    QTest::mouseDClick(check, Qt::LeftButton);
    // The focus is given on purpose, since the space bar would toggle a focused check box.
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_TRUE(check->isChecked());
    ClickIndicator(radio);
    EXPECT_FALSE(radio->isChecked());
    check->setChecked(false);  // the program still sets it
    EXPECT_FALSE(check->isChecked());
    // Transparent from the start; autoFillBackground is always the opposite, as the box must not
    // paint over what lies behind it.
    EXPECT_TRUE(check->IsTransparent());
    EXPECT_FALSE(check->autoFillBackground());
    check->SetTransparent(false);
    EXPECT_TRUE(check->autoFillBackground());
}

// ---------------------------------------------------------------- pictures

TEST(Pictures, EveryPictureRendersSharplyAt100And200Percent) {
    std::vector<QString> paths;
    for (int n : {kMainBackground, kDialogBackground, kSettingsBackground, kSplashBackground, 1325, 1326, 1338, 1339,
                  1342, 1345, 1375, 1376, 1362, 1363})
        paths.push_back(SkinPicturePath(n));
    for (int i = 0; i < kTreeImageCount; ++i) paths.push_back(TreeImagePath(i));
    for (int i = 0; i < kFileKindImageCount; ++i) paths.push_back(FileKindImagePath(i));
    paths.push_back(AppIconPath());
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_FALSE(path.isEmpty());
        const SkinPicture picture(path);
        ASSERT_FALSE(picture.IsNull());
        const QSize natural = picture.NaturalSize();
        const QImage one = picture.Render(natural, 1.0);
        const QImage two = picture.Render(natural, 2.0);
        // At a ratio of 2 the image has twice the pixels each way, yet its device-independent size
        // stays the natural one, so it takes up the same space on screen.
        EXPECT_EQ(two.size(), natural * 2);
        EXPECT_EQ(two.deviceIndependentSize().toSize(), natural);
        int drawn = 0;
        // Adds 1 for each pixel that is not fully transparent. More than a tenth of the area must
        // be drawn, which catches a picture that loads but renders as nothing.
        for (int y = 0; y < two.height(); ++y)
            for (int x = 0; x < two.width(); ++x) drawn += qAlpha(two.pixel(x, y)) > 0;
        EXPECT_GT(drawn, two.width() * two.height() / 10);
        // Drawn afresh at 200%, not the 100% pixels made bigger.
        EXPECT_NE(two, one.scaled(natural * 2));
    }
    // An unknown number gives an empty path. Tree indices run from 0 to kTreeImageCount - 1, so
    // the count itself is the first one out of range.
    EXPECT_TRUE(SkinPicturePath(4242).isEmpty());
    EXPECT_TRUE(TreeImagePath(kTreeImageCount).isEmpty());
    EXPECT_FALSE(AppIcon().isNull());
}

TEST(Pictures, EveryFaceTheWindowsNameExists) {
    for (const SkinnedButtonSpec& b : kMainWindowButtons) {
        SCOPED_TRACE(b.text);
        EXPECT_FALSE(SkinPicturePath(b.normal).isEmpty());
        EXPECT_FALSE(SkinPicturePath(b.pressed).isEmpty());
        // A 0 means that the button has no picture for its disabled state, so there is nothing to
        // look up.
        if (b.disabled) {
            EXPECT_FALSE(SkinPicturePath(b.disabled).isEmpty());
        }
    }
    // The dialogs' buttons.
    for (int n : {1370, 1372, 1358, 1359, 1373, 1374, 1364, 1365, 1349, 1350, 1353, 1354, 1351, 1352, 1356, 1357,
                  1360, 1361, 1362, 1363})
        EXPECT_FALSE(SkinPicturePath(n).isEmpty()) << n;
}

TEST(Pictures, ButtonFaceKeepsItsCornersAtAnyWidth) {
    // The ends of a face are drawn unstretched: a wide button's left end is
    // the same as a narrow one's.
    const SkinPicture face(SkinPicturePath(1325));
    QImage narrow(QSize(60, 28), QImage::Format_ARGB32_Premultiplied);
    QImage wide(QSize(300, 28), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so both are cleared first or the comparison would
    // depend on leftovers.
    narrow.fill(Qt::transparent);
    wide.fill(Qt::transparent);
    {
        QPainter p(&narrow);
        face.PaintThreeSlice(p, QRectF(0, 0, 60, 28));
    }
    {
        QPainter p(&wide);
        face.PaintThreeSlice(p, QRectF(0, 0, 300, 28));
    }
    EXPECT_EQ(narrow.copy(0, 0, 14, 28), wide.copy(0, 0, 14, 28));
    // The right ends start at 60 - 14 = 46 and 300 - 14 = 286. Both faces are 28 high, so width is
    // the only difference between them.
    EXPECT_EQ(narrow.copy(46, 0, 14, 28), wide.copy(286, 0, 14, 28));
}

TEST(WaitAnimation, PlaysOurAnimatedPicture) {
    QImageReader reader(WaitAnimationPath());
    EXPECT_EQ(reader.format(), QByteArray("gif"));
    EXPECT_GT(reader.imageCount(), 1);
    EXPECT_EQ(reader.size(), QSize(128, 128));

    CAnimatedPicture picture;
    picture.SetSourceScale(kWaitAnimationScale);
    ASSERT_TRUE(picture.LoadFromResource(WaitAnimationPath()));
    EXPECT_GT(picture.FrameCount(), 1);
    // The source scale turns the 128-pixel frames into a 64-pixel picture, which leaves pixels to
    // spare on a 200% display.
    EXPECT_EQ(picture.sizeHint(), QSize(64, 64));
    EXPECT_FALSE(picture.Draw());  // animated, not still
    EXPECT_TRUE(picture.IsAnimating());
    const QImage first = picture.CurrentImage();
    // The frames advance on a timer, so the event loop has to run; qWaitFor keeps it going until
    // the picture differs from the first one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture.CurrentImage() != first; }));
    picture.Stop();
    EXPECT_FALSE(picture.IsAnimating());

    // A still picture is shown at once; something that is no image is refused.
    CAnimatedPicture still;
    EXPECT_TRUE(still.LoadFromResource(AppIconPath()));
    EXPECT_TRUE(still.Draw());
    EXPECT_FALSE(still.IsAnimating());
    // The signature alone is that of a GIF; with no frame behind it, loading has to fail.
    EXPECT_FALSE(still.Load(QByteArray("GIF89a but no picture")));
    EXPECT_FALSE(still.LoadFromResource(QStringLiteral(":/no/such/picture.gif")));
    // The icon loaded before is gone as well: after a failed load the control holds no picture.
    EXPECT_EQ(still.FrameCount(), 0);
}

}  // namespace
}  // namespace salvora::testing
