// SalvoraDataRetriever: the desktop program.
//   SalvoraDataRetriever [--registry DIR] [IMAGE...]
// Image files named are listed as further disks.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <iostream>

#include "disk/backup_source.h"
#include "disk/disk_listing.h"
#include "disk/inventory_store.h"
#include "disk/sector_reader.h"
#include "session/session.h"
#include "ui/dialogs/startup_dlgs.h"
#include "ui/skin/pictures.h"
#include "ui/window/controls.h"
#include "ui/window/udisks_opener.h"
#include "ui/window/wizard_dlg.h"

using namespace salvora;

namespace {

// udisks2 is there to ask (running, or started by the bus when called).
bool UdisksAvailable() {
    QDBusConnectionInterface* bus = QDBusConnection::systemBus().interface();
    if (!bus) return false;
    const QString name = QString::fromLatin1(kUdisksService);
    return bus->isServiceRegistered(name).value() || bus->activatableServiceNames().value().contains(name);
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before Qt looks for a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "SalvoraDataRetriever " << SALVORA_VERSION << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << "usage: SalvoraDataRetriever [--registry DIR] [IMAGE...]\n"
                         "The desktop program: a wizard that finds partitions and volumes, rebuilds their\n"
                         "folder trees and saves the files chosen. Disks are only ever read.\n"
                         "  IMAGE            a disk image file, listed as a further disk\n"
                         "  --registry DIR   the inventory store (default $SALVORA_REGISTRY or ~/.local/state/...)\n"
                         "  --version        the program's version\n"
                         "Qt's own options (-platform, -style ...) are taken as well.\n";
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SalvoraDataRetriever"));
    QApplication::setWindowIcon(ui::AppIcon());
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
    if (ReadRegistryText(store, inventory_keys::kInstall, inventory_keys::kInstallDirValue).empty() &&
        !RecordInstallFolderOfProgram(store))
        options.toolPath = TavrinBesideProgram();

    // The splash stays up to two seconds (less when clicked) while the disks
    // are listed; it closes by a timer, so the event loop keeps running.
    QPointer<ui::CSplashDlg> splash = ui::CSplashDlg::Start();
    // Only the main window's closing ends the program.
    splash->setAttribute(Qt::WA_QuitOnClose, false);
    QApplication::processEvents();

    ui::CWizardDlg window;
    Session session(window);
    // Block devices the user may not open are asked for through udisks2,
    // which has polkit ask for the password once per device.
    session.disk.SetProvider(std::make_shared<BackupSourceProvider>(std::make_shared<ui::QtUdisksOpener>()));
    window.Bind(session, store);
    QObject::connect(&window, &ui::CWizardDlg::windowClosed, &app, &QApplication::quit);
    DiskListingResult listing = window.Open(options);
    if (listing.exitCode) return *listing.exitCode;

    bool shown = false;
    auto showWindow = [&] {
        if (shown) return;
        shown = true;
        window.show();
        // Each image that was not listed, with the reason the system gave.
        for (std::size_t i = 0; i < listing.imageDisks.size(); ++i)
            if (listing.imageDisks[i] < 0)
                window.MessageBox(RefusedImageText(options.imageFiles[i], i < listing.imageRefusals.size()
                                                                              ? listing.imageRefusals[i]
                                                                              : std::string()),
                                  kAppCaption, kErrorBox);
        // With udisks2 the password is asked for when a disk is first read:
        // only refusals of another kind are told now.
        const bool udisks = UdisksAvailable();
        const std::vector<RefusedDevice> refused = UnreadableDevices(session, !udisks);
        if (!refused.empty()) {
            std::string text = UnreadableDevicesText(refused);
            if (!udisks && std::any_of(refused.begin(), refused.end(),
                                       [](const RefusedDevice& d) { return IsRightsError(d.error); }))
                text += "\nOr install udisks2 (sudo apt install udisks2): the program then asks for the "
                        "administrator's password when it reads a disk.";
            window.MessageBox(text, kAppCaption, kErrorBox);
        }
    };
    if (splash) QObject::connect(splash, &ui::CSplashDlg::finished, &window, showWindow, Qt::QueuedConnection);
    else showWindow();
    const int status = app.exec();
    // However the loop ended, the workers end before the session goes.
    window.Shutdown();
    return status;
}
