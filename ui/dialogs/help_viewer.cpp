/*
 * Shows the user guide by one of two routes. OpenGuide looks for the page on disk with GuideFile,
 * asks BrowserUsable whether a browser is worth trying, and builds a CHelpViewer window when
 * either says no or the launch itself fails. The window reads its page from the built-in
 * resources, so it needs no file on disk.
 */
#include "ui/dialogs/help_viewer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <unistd.h>

#include "ui/skin/pictures.h"

namespace salvora::ui {

CHelpViewer::CHelpViewer(QWidget* parent) : QDialog(parent) {
    // The qrc page set as the source below is looked up in the resources, so they are made ready
    // first.
    EnsureUiResources();
    setWindowTitle(QStringLiteral("SalvoraDataRetriever user guide"));
    setWindowIcon(AppIcon());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(false);
    browser_->setSource(QUrl(QStringLiteral("qrc:/salvora/guide/index.html")));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_);
    layout->addWidget(buttons);
    const int em = fontMetrics().height();
    resize(em * 40, em * 34);
}

QString CHelpViewer::GuideFile() {
    QStringList candidates;
#ifdef SALVORA_GUIDE_FROM_BINDIR
    candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/" SALVORA_GUIDE_FROM_BINDIR "/index.html");
#endif
#ifdef SALVORA_GUIDE_SOURCE_DIR
    candidates << QStringLiteral(SALVORA_GUIDE_SOURCE_DIR "/index.html");
#endif
    // The first readable candidate wins, so the copy beside the program goes before the source
    // tree; with neither macro defined the list is empty and so is the result.
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isReadable()) return info.canonicalFilePath();
    }
    return QString();
}

bool CHelpViewer::BrowserUsable() {
    if (::geteuid() == 0) return false;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
}

CHelpViewer::Route CHelpViewer::OpenGuide(QWidget* parent) {
    const QString file = GuideFile();
    // The order matters: openUrl launches the browser, so it runs only after both checks have
    // passed.
    if (!file.isEmpty() && BrowserUsable() && QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        return Route::Browser;
    auto* viewer = new CHelpViewer(parent);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    return Route::Window;
}

}  // namespace salvora::ui
