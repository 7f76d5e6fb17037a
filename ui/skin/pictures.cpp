/*
 * Turns the numbers and indexes the windows use into resource paths, and those into pictures and
 * icons. The path functions register the resources first; skin numbers then go through a hash,
 * tree and file-kind indexes through arrays. An unknown number gives an empty path, which the
 * picture and icon functions turn into a null object instead of trying to load it.
 */
#include "ui/skin/pictures.h"

#include <QHash>
#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE must stand outside any namespace.
static void InitSalvoraResources() { Q_INIT_RESOURCE(salvora); }

namespace salvora::ui {
namespace {

// The skin table copies this prefix into its paths once, so it must be constructed before the
// first lookup; a static initialiser in another source file could come too early.
const QString kPrefix = QStringLiteral(":/salvora/pictures/");

QString Picture(const char* name) { return kPrefix + QLatin1String(name) + QStringLiteral(".svg"); }

// The button faces: plain (most commands), accent (the step forward: Next,
// Ok, Retry, Overwrite, Save) and stop (Stop, Abort), each normal and
// pressed, and one disabled face.
const QHash<int, QString>& SkinNumbers() {
    // Built on the first call and only read afterwards. Many numbers share a face: 1325 and 1340
    // both give :/salvora/pictures/button-plain-normal.svg. As insert replaces an earlier entry, a
    // number listed twice would keep the later face.
    static const QHash<int, QString> table = [] {
        const QString plain = Picture("button-plain-normal"), plainDown = Picture("button-plain-pressed");
        const QString accent = Picture("button-accent-normal"), accentDown = Picture("button-accent-pressed");
        const QString stop = Picture("button-stop-normal"), stopDown = Picture("button-stop-pressed");
        const QString disabled = Picture("button-disabled");
        QHash<int, QString> t;
        t.insert(kMainBackground, Picture("background-main"));
        t.insert(kDialogBackground, Picture("background-dialog"));
        t.insert(kSettingsBackground, Picture("background-settings"));
        t.insert(kSplashBackground, Picture("splash"));
        // Main window.
        for (int n : {1325, 1323, 1332, 1336, 1340, 1346}) t.insert(n, plain);       // HELP, SETTINGS, LOAD LOG, SAVE LOG, Back, Search
        for (int n : {1326, 1324, 1333, 1337, 1341, 1347}) t.insert(n, plainDown);
        // 1338 and 1339 also serve the Start Recovery button in main_window_skin.h, so another
        // face here changes both buttons.
        for (int n : {1338, 1343}) t.insert(n, accent);  // SAVE, Next
        for (int n : {1339, 1344}) t.insert(n, accentDown);
        for (int n : {1342, 1345}) t.insert(n, disabled);  // Back, Next disabled
        for (int n : {1377, 1375}) t.insert(n, stop);      // Stop Search Partitions, Stop Searching
        for (int n : {1378, 1376}) t.insert(n, stopDown);
        // Dialogs: Retry, Retry All, Ok, Overwrite (accent); Skip, Skip All,
        // Browse, Cancel, Rename (plain); Abort (stop).
        for (int n : {1370, 1373, 1353, 1356}) t.insert(n, accent);
        for (int n : {1372, 1374, 1354, 1357}) t.insert(n, accentDown);
        for (int n : {1358, 1364, 1349, 1351, 1360}) t.insert(n, plain);
        for (int n : {1359, 1365, 1350, 1352, 1361}) t.insert(n, plainDown);
        t.insert(1362, stop);
        t.insert(1363, stopDown);
        return t;
    }();
    return table;
}

// The position is the index callers pass, so the order must stay. With fewer names than
// kTreeImageCount the array would still compile and its last entries would be null.
const char* const kTreeImages[kTreeImageCount] = {
    "tree-volume",         "tree-disk",      "tree-root",        "tree-folder-closed",
    "tree-folder-deleted", "tree-partition", "tree-folder-lost", "tree-folder-open",
};

const char* const kFileKindImages[kFileKindImageCount] = {
    "kind-file",     "kind-folder", "kind-archive", "kind-spreadsheet", "kind-document", "kind-presentation",
    "kind-folder-deleted", "kind-program", "kind-font", "kind-cpp", "kind-detail", "kind-header", "kind-web",
    "kind-help",     "kind-file-deleted", "kind-pdf", "kind-registry", "kind-sound", "kind-video", "kind-file",
    "kind-text",
};

}  // namespace

void EnsureUiResources() {
    // Registration runs once even when two threads arrive together; the later one waits until it
    // has finished.
    static std::once_flag once;
    std::call_once(once, InitSalvoraResources);
}

QString SkinPicturePath(int skinNumber) {
    EnsureUiResources();
    return SkinNumbers().value(skinNumber);
}

SkinPicture SkinPictureOf(int skinNumber) {
    const QString path = SkinPicturePath(skinNumber);
    return path.isEmpty() ? SkinPicture() : SkinPicture(path);
}

QString TreeImagePath(int index) {
    EnsureUiResources();
    // The range check must come before the array access: 7 is the last valid index, and 8 or -1
    // gives an empty path.
    return index >= 0 && index < kTreeImageCount ? Picture(kTreeImages[index]) : QString();
}

QIcon TreeImage(int index) {
    const QString path = TreeImagePath(index);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QString FileKindImagePath(int index) {
    EnsureUiResources();
    return index >= 0 && index < kFileKindImageCount ? Picture(kFileKindImages[index]) : QString();
}

QIcon FileKindImage(int index) {
    const QString path = FileKindImagePath(index);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QString AppIconPath() {
    EnsureUiResources();
    return Picture("app-icon");
}

QIcon AppIcon() { return QIcon(AppIconPath()); }

QString SplashPicturePath() {
    EnsureUiResources();
    return Picture("splash");
}

QString WaitAnimationPath() {
    EnsureUiResources();
    return QStringLiteral(":/salvora/wait.gif");
}

}  // namespace salvora::ui
