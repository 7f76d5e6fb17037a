// SalvoraDataRetriever: the desktop program.
//   SalvoraDataRetriever [--registry DIR] [IMAGE...]
// Image files named are listed as further disks.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QSplashScreen>
#include <QTimer>
#include <climits>
#include <unistd.h>

#include "disk/inventory_store.h"
#include "session/session.h"
#include "ui/window/controls.h"
#include "ui/window/wizard_dlg.h"

using namespace salvora;

namespace {

// The inventory tool beside this program when the store names no installation folder.
std::string ToolBesideProgram() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string dir(buf, static_cast<std::size_t>(n));
    dir = dir.substr(0, dir.find_last_of('/'));
    for (const std::string& candidate : {dir + "/Tavrin", dir + "/../inventory-tool/Tavrin"})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    return {};
}

QPixmap SplashPicture() {
    QPixmap picture(480, 270);
    picture.fill(QColor(0x2d, 0x5f, 0x8b));
    QPainter p(&picture);
    p.setPen(Qt::white);
    QFont title = QApplication::font();
    title.setPointSizeF(title.pointSizeF() * 2);
    title.setBold(true);
    p.setFont(title);
    p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("SalvoraDataRetriever"));
    return picture;
}

constexpr int kSplashMs = 2000;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SalvoraDataRetriever"));
    std::string registry;
    OpeningOptions options;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--registry") && i + 1 < args.size()) registry = args[++i].toStdString();
        else options.imageFiles.push_back(args[i].toStdString());
    }
    InventoryStore store = registry.empty() ? InventoryStore() : InventoryStore(registry);
    if (store.Root().empty()) {
        ui::ShowMessageBox(nullptr, "There is no place for the disk inventory: set SALVORA_REGISTRY or HOME.",
                           kAppCaption, kErrorBox);
        return 1;
    }
    if (ReadRegistryText(store, inventory_keys::kInstall, inventory_keys::kInstallDirValue).empty())
        options.toolPath = ToolBesideProgram();

    // The splash stays up to two seconds while the disks are listed; the
    // event loop keeps running behind it.
    QElapsedTimer clock;
    clock.start();
    QSplashScreen splash(SplashPicture());
    splash.show();
    QApplication::processEvents();

    ui::CWizardDlg window;
    Session session(window);
    window.Bind(session, store);
    QObject::connect(&window, &ui::CWizardDlg::windowClosed, &app, &QApplication::quit);
    DiskListingResult listing = window.Open(options);
    if (listing.exitCode) return *listing.exitCode;

    QTimer::singleShot(std::max<qint64>(0, kSplashMs - clock.elapsed()), &window, [&] {
        splash.finish(&window);
        window.show();
        for (std::size_t i = 0; i < listing.imageDisks.size(); ++i)
            if (listing.imageDisks[i] < 0)
                window.MessageBox("Cannot read the disk image " + options.imageFiles[i], kAppCaption, kErrorBox);
        const std::vector<std::string> denied = UnreadableDevices(session);
        if (!denied.empty()) window.MessageBox(NoPermissionText(denied), kAppCaption, kErrorBox);
    });
    return app.exec();
}
