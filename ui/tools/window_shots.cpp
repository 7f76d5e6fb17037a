// Pictures of the real main window on a disk image, rendered offscreen, for
// the README:  salvora_window_shots OUTDIR IMAGE [SUFFIX]
// Walks the wizard as a user would (disk, professional search, analysis,
// browse; then the raw page) and saves each page as OUTDIR/<page>.png. With
// a suffix (a run at another scale factor) only the browse page is saved, as
// OUTDIR/browse-page<SUFFIX>.png; a suffix naming exfat keeps the partition
// page too.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cstdio>

#include "disk/inventory_store.h"
#include "session/session.h"
#include "ui/dialogs/recovery_settings_dlg.h"
#include "ui/window/controls.h"
#include "ui/window/preview_pane.h"
#include "ui/window/wizard_dlg.h"
#include "window/control_ids.h"
#include "wizard/browse.h"

using namespace salvora;

namespace {

QString outDir;
QString suffix;

void Pump(int ms = 50) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool Shot(ui::CWizardDlg& w, const char* name) {
    // Another scale: the browse page; another card: its partition page too.
    const std::string page = name;
    if (!suffix.isEmpty() && page != "browse-page" && !(page == "partition-page" && suffix.contains("exfat")))
        return true;
    w.SyncViews();
    Pump();
    const QString path = outDir + QLatin1Char('/') + QLatin1String(name) + suffix + QStringLiteral(".png");
    const bool ok = w.grab().save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", path.toUtf8().constData());
    return ok;
}

TreeItem Find(ui::CWizardDlg& w, TreeId tree, const std::string& text, TreeItem from = kNoItem) {
    for (TreeItem c = w.FirstChild(tree, from); c != kNoItem; c = w.NextSibling(tree, c)) {
        if (w.GetItemText(tree, c) == text) return c;
        if (TreeItem found = Find(w, tree, text, c)) return found;
    }
    return kNoItem;
}

bool WaitIdle(ui::CWizardDlg& w) {
    QElapsedTimer t;
    t.start();
    while (w.WorkerRunning()) {
        if (t.elapsed() > 120000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    w.SyncViews();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    QApplication::setFont(font);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: salvora_window_shots OUTDIR IMAGE [SUFFIX]\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    if (argc == 4) suffix = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(outDir);
    const std::string image = argv[2];

    QTemporaryDir scratch;
    InventoryStore store(scratch.path().toStdString() + "/registry");
    store.CreateKey(inventory_keys::kInstall);
    store.SetString(inventory_keys::kInstall, inventory_keys::kInstallDirValue, scratch.path().toStdString());

    ui::CWizardDlg w;
    Session session(w);
    w.Bind(session, store);
    DiskListingResult listing = w.Open({{image}, scratch.path().toStdString() + "/no-tool"});
    if (listing.imageDisks.empty() || listing.imageDisks[0] < 0) {
        std::fprintf(stderr, "cannot read %s\n", image.c_str());
        return 1;
    }
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) return 1;
    WizardContext& z = w.Wizard();
    const TreeItem disk = session.state.DiskItems[static_cast<std::size_t>(listing.imageDisks[0])];

    ClickDiskItem(z, disk);
    bool ok = Shot(w, "disk-page");
    Next(z);
    // The pages are made on a worker: wait for each.
    if (!WaitIdle(w)) return 1;
    ok &= Shot(w, "partition-page");

    // The analysis while it runs, or as it ends when the disk is too quick.
    Next(z);
    QElapsedTimer t;
    t.start();
    while (w.WorkerRunning() && session.state.WizardStep == kStepAnalysis && t.elapsed() < 60000) {
        auto* bar = qobject_cast<ui::TextProgress*>(w.Control(ctl::kProgress));
        if (bar && bar->GetPos() >= 40 && bar->GetPos() <= 80) break;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    ok &= Shot(w, "analysis-page");
    if (!WaitIdle(w)) return 1;
    ok &= Shot(w, "analysis-volumes");

    Next(z);
    if (!WaitIdle(w)) return 1;
    const TreeItem root = Find(w, TreeId::Folder, "Root");
    ClickFolderItem(z, root);
    if (!WaitIdle(w)) return 1;
    auto* tree = w.TreeView(TreeId::Folder);
    tree->expandAll();
    if (!WaitIdle(w)) return 1;
    if (const TreeItem docs = Find(w, TreeId::Folder, "Documents")) ClickFolderItem(z, docs);
    if (!WaitIdle(w)) return 1;
    w.SyncViews();
    // The deleted draft chosen: its state in the list and its first bytes in the preview.
    QTreeView* list = w.ListView(ctl::kResultList);
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->index(r, 0).data().toString() == QLatin1String("Draft.txt"))
            list->setCurrentIndex(list->model()->index(r, 0));
    t.restart();
    while (w.Preview()->ShownKind() == ui::PreviewContent::Kind::Nothing && t.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    ok &= Shot(w, "browse-page");

    // Back to the disk page, and on to the raw page.
    while (session.state.WizardStep > kStepDisk) {
        const std::int32_t before = session.state.WizardStep;
        Back(z);
        if (!WaitIdle(w)) return 1;
        if (session.state.WizardStep == before) break;
    }
    ClickDiskItem(z, disk);
    ChooseSearchMode(z, ctl::kRawRecovery);
    Next(z);
    if (!WaitIdle(w)) return 1;
    ok &= Shot(w, "raw-page");

    if (!suffix.isEmpty()) return ok ? 0 : 1;
    // The Recovery Settings dialog of the SETTINGS button, over the options.
    ui::CRecoverySettingsDlg settings(session.save.Options, &w);
    settings.show();
    if (!QTest::qWaitForWindowExposed(&settings)) return 1;
    Pump();
    const QString path = outDir + QStringLiteral("/recovery-settings.png");
    const bool saved = settings.grab().save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", path.toUtf8().constData());
    settings.reject();
    return ok && saved ? 0 : 1;
}
