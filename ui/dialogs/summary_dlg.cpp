/*
 * Shows the outcome of a run in a window that lives on its own. The constructor lays out the
 * heading and counts, then the problems and notes only if there are some, and keeps a copy of the
 * summary because the folder is needed later, at a click. The window deletes itself when closed,
 * so it has to be created with new. Opening the folder goes through one opener shared by all these
 * dialogs.
 */
#include "ui/dialogs/summary_dlg.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/skin/pictures.h"

namespace salvora::ui {

namespace {

// Passes the length, so a zero byte does not end the text; bytes that are not valid UTF-8 come out
// as replacement characters.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

std::function<bool(const QString&)>& FolderOpener() {
    static std::function<bool(const QString&)> opener = [](const QString& folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    return opener;
}

}  // namespace

// An empty function puts the desktop opener back, since calling an empty std::function would
// throw. A change also reaches dialogs already open, which look the opener up at the click.
void CSummaryDlg::SetFolderOpener(std::function<bool(const QString&)> opener) {
    FolderOpener() = opener ? std::move(opener) : [](const QString& folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
}

CSummaryDlg::CSummaryDlg(const RunSummary& summary, QWidget* parent) : CSkinDialog(parent), summary_(summary) {
    const bool carve = summary.kind == RunSummary::Kind::Carve;
    setWindowTitle(carve ? QStringLiteral("Raw Recovery") : QStringLiteral("Saving"));
    setAttribute(Qt::WA_DeleteOnClose);
    SetBackground(kDialogBackground);
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(Q(RunSummaryHeading(summary)), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    RegisterControl(kHeading, heading);
    layout->addWidget(heading);

    QStringList counts;
    for (const std::string& line : RunSummaryCounts(summary)) counts << Q(line);
    auto* countLabel = new QLabel(counts.join(QLatin1Char('\n')), this);
    countLabel->setWordWrap(true);
    countLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    RegisterControl(kCounts, countLabel);
    layout->addWidget(countLabel);

    if (!summary.problems.empty()) {
        auto* problems = new QTreeWidget(this);
        problems->setColumnCount(2);
        problems->setHeaderLabels({QStringLiteral("File"), QStringLiteral("What became of it")});
        problems->setRootIsDecorated(false);
        problems->setUniformRowHeights(true);
        // Each item adds itself to the tree given as its parent, which then owns it.
        for (const RunSummary::Problem& p : summary.problems)
            new QTreeWidgetItem(problems, {Q(p.file), Q(p.what)});
        problems->header()->setSectionResizeMode(0, QHeaderView::Interactive);
        problems->header()->setStretchLastSection(true);
        // Has to follow the loop, because the width is measured from the rows present.
        problems->resizeColumnToContents(0);
        RegisterControl(kProblems, problems);
        layout->addWidget(problems, 1);
    }
    if (!summary.notes.empty()) {
        QStringList notes;
        for (const std::string& note : summary.notes) notes << Q(note);
        auto* box = new QPlainTextEdit(notes.join(QStringLiteral("\n\n")), this);
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        RegisterControl(kNotes, box);
        layout->addWidget(box, 1);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* open = new QPushButton(QStringLiteral("&Open Folder"), this);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    // Without a folder the button is disabled, so a click cannot run OpenFolder with an empty
    // path.
    open->setEnabled(!summary.folder.empty());
    close->setDefault(true);
    RegisterControl(kOpenFolder, open);
    RegisterControl(kClose, close);
    connect(open, &QPushButton::clicked, this, &CSummaryDlg::OpenFolder);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(open);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Only the width is raised, and the 0 leaves the height as hinted: at 8 pixels a character, a
    // hint of 400 by 300 becomes 560 by 300.
    resize(sizeHint().expandedTo(QSize(fontMetrics().averageCharWidth() * 70, 0)));
}

void CSummaryDlg::OpenFolder() { FolderOpener()(Q(summary_.folder)); }

}  // namespace salvora::ui
