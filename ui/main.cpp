// SalvoraDataRetriever: the desktop program.
//   SalvoraDataRetriever [--registry DIR] [IMAGE...]
// Image files named are listed as further disks.
#include <QApplication>
#include <QPointer>

#include "disk/disk_listing.h"
#include "disk/inventory_store.h"
#include "session/session.h"
#include "ui/dialogs/startup_dlgs.h"
#include "ui/skin/pictures.h"
#include "ui/window/controls.h"
#include "ui/window/wizard_dlg.h"

using namespace salvora;

int main(int argc, char** argv) {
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
    if (ReadRegistryText(store, inventory_keys::kInstall, inventory_keys::kInstallDirValue).empty())
        options.toolPath = TavrinBesideProgram();

    // The splash stays up to two seconds (less when clicked) while the disks
    // are listed; it closes by a timer, so the event loop keeps running.
    QPointer<ui::CSplashDlg> splash = ui::CSplashDlg::Start();
    // Only the main window's closing ends the program.
    splash->setAttribute(Qt::WA_QuitOnClose, false);
    QApplication::processEvents();

    ui::CWizardDlg window;
    Session session(window);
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
        const std::vector<RefusedDevice> refused = UnreadableDevices(session);
        if (!refused.empty()) window.MessageBox(UnreadableDevicesText(refused), kAppCaption, kErrorBox);
    };
    if (splash) QObject::connect(splash, &ui::CSplashDlg::finished, &window, showWindow, Qt::QueuedConnection);
    else showWindow();
    const int status = app.exec();
    // However the loop ended, the workers end before the session goes.
    window.Shutdown();
    return status;
}
