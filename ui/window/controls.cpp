#include "ui/window/controls.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>

#include "save/save_options.h"
#include "window/control_ids.h"

namespace salvora::ui {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

TextProgress::TextProgress(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    setFormat(QStringLiteral("%p%"));
}

void TextProgress::SetBarText(const QString& text) {
    text_ = text;
    // The bar's format turns %p, %v and %m into numbers; a text keeps them as written.
    QString format = text;
    for (const char* placeholder : {"%p", "%v", "%m"})
        format.replace(QLatin1String(placeholder), QLatin1Char('%') + QChar(0x200B) + QLatin1Char(placeholder[1]));
    setFormat(text.isEmpty() ? QStringLiteral("%p%") : format);
}

void IdDialog::RegisterControl(int id, QWidget* control) {
    controls_.insert(id, control);
    control->setObjectName(QString::number(id));
}

// ---- File Saving -------------------------------------------------------------------

FileSavingDlg::FileSavingDlg(QWidget* parent) : IdDialog(parent) {
    setWindowTitle(QStringLiteral("File Saving"));
    auto* prompt = new QLabel(QStringLiteral("Select the folder where the recovered files will be saved:"), this);
    edit_ = new QLineEdit(this);
    auto* browse = new QPushButton(QStringLiteral("&Browse"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    RegisterControl(1333, prompt);
    RegisterControl(kPath, edit_);
    RegisterControl(kBrowse, browse);
    RegisterControl(kOk, ok);
    RegisterControl(kCancel, cancel);
    auto* row = new QHBoxLayout;
    row->addWidget(edit_, 1);
    row->addWidget(browse);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addLayout(row);
    layout->addLayout(buttons);
    connect(browse, &QPushButton::clicked, this, [this] {
        QFileDialog dialog(this, QStringLiteral("Browse for Folder"), edit_->text());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            edit_->setText(dialog.selectedFiles().front());
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        path_ = S(edit_->text());
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- Saving ---------------------------------------------------------------------------

namespace {
struct SaveField {
    int id;
    const char* label;
};
constexpr SaveField kSaveFields[] = {
    {1209, "File Name :"},     {1212, "File Path :"},         {1210, "Total Files Recovered :"},
    {1211, "Recovered Current File :"}, {1260, "Total Data Recovered :"}, {1261, "/"},
    {1263, "Time Remaining :"}, {1264, "Time Elapsed"},
};
}  // namespace

SaveProgressDlg::SaveProgressDlg(QWidget* parent) : IdDialog(parent) {
    setWindowTitle(QStringLiteral("Saving"));
    auto* form = new QFormLayout;
    for (const SaveField& f : kSaveFields) {
        auto* value = new QLabel(this);
        value->setMinimumWidth(320);
        RegisterControl(f.id, value);
        form->addRow(QString::fromLatin1(f.label), value);
    }
    bar_ = new TextProgress(this);
    RegisterControl(kBar, bar_);
    auto* stop = new QPushButton(QStringLiteral("&Stop"), this);
    auto* skip = new QPushButton(QStringLiteral("S&kip"), this);
    stop->setDefault(true);
    RegisterControl(kStop, stop);
    RegisterControl(kSkip, skip);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(stop);
    buttons->addWidget(skip);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    connect(stop, &QPushButton::clicked, this, [this] {
        if (onStop_) onStop_();
    });
    connect(skip, &QPushButton::clicked, this, [this] {
        if (onSkip_) onSkip_();
    });
}

bool SaveProgressDlg::SetFieldText(int id, const QString& text) {
    auto* label = qobject_cast<QLabel*>(Control(id));
    if (!label) return false;
    label->setText(text);
    return true;
}

QString SaveProgressDlg::FieldText(int id) const {
    auto* label = qobject_cast<QLabel*>(Control(id));
    return label ? label->text() : QString();
}

void SaveProgressDlg::Finish() {
    finished_ = true;
    done(QDialog::Accepted);
}

void SaveProgressDlg::reject() {
    // Esc and the close box stop the run; the dialog stays until it has stopped.
    if (finished_) return QDialog::reject();
    if (onStop_) onStop_();
}

// ---- wait windows -------------------------------------------------------------------------

WaitDlg::WaitDlg(Kind kind, QWidget* parent) : IdDialog(parent), kind_(kind) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* picture = new QLabel(QStringLiteral("Please wait..."), this);
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumSize(260, 120);
    RegisterControl(1334, picture);
    count_ = new QLabel(this);
    count_->hide();
    RegisterControl(kCount, count_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    if (kind == kWithStop) {
        auto* stop = new QPushButton(QStringLiteral("Stop "), this);
        stop->setDefault(true);
        RegisterControl(kStop, stop);
        layout->addWidget(stop, 0, Qt::AlignCenter);
        connect(stop, &QPushButton::clicked, this, [this] {
            if (onStop_) onStop_();
        });
    }
}

bool WaitDlg::SetFieldText(int id, const QString& text) {
    if (id != kCount) return false;
    count_->setText(text);
    return true;
}

void WaitDlg::Finish() {
    finished_ = true;
    done(QDialog::Accepted);
}

void WaitDlg::reject() {
    if (finished_) return QDialog::reject();
    if (kind_ == kWithStop && onStop_) onStop_();
}

// ---- prompts -------------------------------------------------------------------------------

int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned flags) {
    QMessageBox box(parent);
    box.setWindowTitle(Q(caption));
    box.setText(Q(text));
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (flags & kMbIconError) icon = QMessageBox::Critical;
    else if (flags & kMbIconQuestion) icon = QMessageBox::Question;
    else if (flags & kMbIconInformation) icon = QMessageBox::Information;
    box.setIcon(icon);
    if (flags & kMbYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    if (flags & kMbSystemModal) box.setWindowModality(Qt::ApplicationModal);
    const int answer = box.exec();
    if (flags & kMbYesNo) return answer == QMessageBox::Yes ? kIdYes : kIdNo;
    return kIdOk;
}

std::optional<std::string> AskFileSaving(QWidget* parent) {
    FileSavingDlg dialog(parent);
    dialog.exec();
    return dialog.Path();
}

ReplaceChoice AskReplaceFile(QWidget* parent, const std::string& existingPath, const std::string& renamePath) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Replace File Confirmation"));
    box.setText(QStringLiteral("The file already exists:\n") + Q(existingPath) +
                QStringLiteral("\n\nRename would save it as:\n") + Q(renamePath));
    auto* overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::AcceptRole);
    auto* skip = box.addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
    auto* rename = box.addButton(QStringLiteral("Rename"), QMessageBox::ActionRole);
    auto* abort = box.addButton(QStringLiteral("Abort"), QMessageBox::DestructiveRole);
    box.setEscapeButton(skip);
    box.exec();
    ReplaceChoice choice{ReplaceButton::Skip, false, existingPath, renamePath};
    if (box.clickedButton() == overwrite) choice.button = ReplaceButton::Overwrite;
    if (box.clickedButton() == rename) choice.button = ReplaceButton::Rename;
    if (box.clickedButton() == abort) choice.button = ReplaceButton::Abort;
    return choice;
}

WriteErrorChoice AskWriteError(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Error Writing Destination"));
    box.setIcon(QMessageBox::Critical);
    box.setText(QStringLiteral("The destination file cannot be created."));
    auto* abort = box.addButton(QStringLiteral("Abort"), QMessageBox::DestructiveRole);
    auto* skip = box.addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
    auto* skipAll = box.addButton(QStringLiteral("Skip All"), QMessageBox::ActionRole);
    box.setEscapeButton(skip);
    box.exec();
    if (box.clickedButton() == abort) return WriteErrorChoice::Abort;
    if (box.clickedButton() == skipAll) return WriteErrorChoice::SkipAll;
    return WriteErrorChoice::Skip;
}

BadSectorAnswer AskBadSector(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Bad Sector Encountered"));
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("A sector of the disk cannot be read."));
    auto* retry = box.addButton(QStringLiteral("Retry"), QMessageBox::AcceptRole);
    auto* skip = box.addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
    auto* retryAll = box.addButton(QStringLiteral("Retry All"), QMessageBox::ActionRole);
    auto* skipAll = box.addButton(QStringLiteral("Skip All"), QMessageBox::ActionRole);
    box.setEscapeButton(skip);
    box.exec();
    if (box.clickedButton() == retry) return BadSectorAnswer::Retry;
    if (box.clickedButton() == retryAll) return BadSectorAnswer::RetryAll;
    if (box.clickedButton() == skipAll) return BadSectorAnswer::SkipAll;
    return BadSectorAnswer::Skip;
}

std::optional<std::string> AskLogFile(QWidget* parent, bool forSaving) {
    QFileDialog dialog(parent, forSaving ? QStringLiteral("Save Recovery Log") : QStringLiteral("Load Recovery Log"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QStringLiteral("Recovery Log (*.WNF *.wnf)"));
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return S(dialog.selectedFiles().back());
}

// ---- Recovery Settings ---------------------------------------------------------------------

namespace {

class RecoverySettingsDlg : public IdDialog {
public:
    RecoverySettingsDlg(SaveOptions& options, QWidget* parent) : IdDialog(parent), options_(options) {
        setWindowTitle(QStringLiteral("Recovery Settings"));
        snapshot_ = OpenRecoverySettings(options_);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(Group("Saving Mode", {{ctl::kSettingsChainAuto, "Auto"},
                                                {ctl::kSettingsChainFat1, "FAT1 "},
                                                {ctl::kSettingsChainFat2, "FAT2"},
                                                {ctl::kSettingsChainContiguous, "Contigious"}}));
        layout->addWidget(Group("Oprations", {{ctl::kSettingsIncludeDeleted, "Include Deleted File(s)"},
                                              {ctl::kSettingsExcludeDeleted, "Exclude Deleted File(s)"},
                                              {ctl::kSettingsDeletedOnly, "Save Deleted Files only"}}));
        layout->addWidget(Group("Save Files", {{ctl::kSettingsSaveSelected, "Save Selected File(s)"},
                                               {ctl::kSettingsSaveAll, "Save all File(s)"},
                                               {ctl::kSettingsInvertSelection, "Invert Selection"}}));
        auto* dates = new QGroupBox(QStringLiteral("File Updated"), this);
        auto* grid = new QGridLayout(dates);
        grid->addWidget(new QLabel(QStringLiteral("DD")), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("MM")), 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("YYYY")), 0, 3);
        grid->addWidget(new QLabel(QStringLiteral("Earlier")), 1, 0);
        grid->addWidget(new QLabel(QStringLiteral("After")), 2, 0);
        const int ids[2][3] = {{1174, 1241, 1242}, {1175, 1243, 1244}};
        const int* values[2][3] = {{&options_.EarlierDay, &options_.EarlierMonth, &options_.EarlierYear},
                                   {&options_.AfterDay, &options_.AfterMonth, &options_.AfterYear}};
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 3; ++c) {
                auto* list = new QComboBox(dates);
                const int items = c == 0 ? kDayItems : c == 1 ? kMonthItems : kYearItems;
                for (int i = 0; i < items; ++i)
                    list->addItem(c == 2 ? QString::number(kFirstListYear + i)
                                         : QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')));
                list->setCurrentIndex(*values[r][c]);
                RegisterControl(ids[r][c], list);
                grid->addWidget(list, r + 1, c + 1);
            }
        }
        layout->addWidget(dates);
        auto* apply = new QPushButton(QStringLiteral("&Apply"), this);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        apply->setDefault(true);
        RegisterControl(1, apply);
        RegisterControl(2, cancel);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(apply);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);
        connect(apply, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        ShowChoices();
    }

    void accept() override {
        auto index = [this](int id) { return static_cast<QComboBox*>(Control(id))->currentIndex(); };
        ApplyRecoverySettings(options_, {index(1174), index(1241), index(1242), index(1175), index(1243), index(1244)});
        QDialog::accept();
    }
    void reject() override {
        CancelRecoverySettings(options_, snapshot_);
        QDialog::reject();
    }

private:
    QGroupBox* Group(const char* title, std::initializer_list<std::pair<int, const char*>> radios) {
        auto* box = new QGroupBox(QString::fromLatin1(title), this);
        auto* column = new QVBoxLayout(box);
        for (const auto& [id, text] : radios) {
            auto* radio = new PageRadio(QString::fromLatin1(text), box);
            radio->setAutoExclusive(false);
            RegisterControl(id, radio);
            column->addWidget(radio);
            connect(radio, &QRadioButton::clicked, this, [this, id = id] {
                ClickRecoverySettingsRadio(options_, id);
                ShowChoices();
            });
        }
        return box;
    }
    void ShowChoices() {
        const int chain[] = {ctl::kSettingsChainAuto, ctl::kSettingsChainFat1, ctl::kSettingsChainFat2,
                             ctl::kSettingsChainContiguous};
        const int deleted[] = {ctl::kSettingsIncludeDeleted, ctl::kSettingsExcludeDeleted, ctl::kSettingsDeletedOnly};
        const int rows[] = {ctl::kSettingsSaveSelected, ctl::kSettingsSaveAll, ctl::kSettingsInvertSelection};
        for (int i = 0; i < 4; ++i) static_cast<QRadioButton*>(Control(chain[i]))->setChecked(options_.ChainMode == i);
        for (int i = 0; i < 3; ++i) {
            static_cast<QRadioButton*>(Control(deleted[i]))->setChecked(options_.DeletedMode == i);
            static_cast<QRadioButton*>(Control(rows[i]))->setChecked(options_.SaveMode == i);
        }
    }

    SaveOptions& options_;
    SaveOptions snapshot_;
};

}  // namespace

bool RunRecoverySettings(SaveOptions& options, QWidget* parent) {
    RecoverySettingsDlg dialog(options, parent);
    return dialog.exec() == QDialog::Accepted;
}

void ShowAbout(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("About SalvoraDataRetriever"));
    box.setText(QStringLiteral("SalvoraDataRetriever   Version 6.7"));
    box.exec();
}

void OpenHelp(QWidget* parent, const std::string& installDir) {
    const QString guide = Q(installDir) + QStringLiteral("/guide/index.html");
    if (!installDir.empty() && QFileInfo::exists(guide) && QDesktopServices::openUrl(QUrl::fromLocalFile(guide))) return;
    ShowMessageBox(parent,
                   "Pick a disk, choose Standard or Professional search (or Raw Recovery), press Next on each "
                   "page, then select folders and files and press SAVE.",
                   "SalvoraDataRetriever", kMbIconInformation);
}

}  // namespace salvora::ui
