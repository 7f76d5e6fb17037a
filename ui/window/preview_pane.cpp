/*
 * Shows the start of the list's current file as a picture, text or hex, and reads it in a worker
 * step. A change of the current row goes to Request, which stops the read under way and starts a
 * short timer; Hand then queues one step, and Work reads the file, builds the content and posts it
 * back to Show. The mutex guards what both sides touch: the latest subject with its generation,
 * the queued mark and the running read's stop flag. The pane's own generation counter stays on its
 * thread and drops results that come too late.
 */
#include "ui/window/preview_pane.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

#include "base/text.h"
#include "session/session.h"
#include "ui/window/item_views.h"
#include "wizard/worker_host.h"

namespace salvora::ui {

namespace {

constexpr int kPageCheckMs = 150;
// The selection rests this long before its file is read.
constexpr int kSettleMs = 120;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The array points into the vector without copying it, so the vector must outlive it and stay
// unchanged meanwhile.
QByteArray Raw(const std::vector<std::uint8_t>& bytes, std::size_t most) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(std::min(bytes.size(), most)));
}

// A picture any of Qt's readers recognises by its content, scaled down when huge.
QImage ReadPicture(const std::vector<std::uint8_t>& bytes) {
    QByteArray data = Raw(bytes, bytes.size());
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return {};
    // The size comes from the header, before any pixel is decoded, and the scaling must be set
    // before read. A picture twice the bound wide and once high comes out at the bound by half of
    // it. Where a format gives no size, the picture is read at its full one.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kPreviewPictureSide || size.height() > kPreviewPictureSide))
        reader.setScaledSize(size.scaled(kPreviewPictureSide, kPreviewPictureSide, Qt::KeepAspectRatio));
    return reader.read();
}

// A picture's header, which Qt's readers know from its first bytes.
bool PictureHeader(const std::vector<std::uint8_t>& bytes) {
    // Asks only whether a reader knows the format and decodes nothing, so the first part of a cut
    // file is enough.
    QByteArray data = Raw(bytes, bytes.size());
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

// Bytes a text holds: printable ASCII, tab, line and page breaks, escape.
bool TextByte(std::uint8_t b) { return b >= 0x20 ? b != 0x7F : b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == 0x1B; }

// Decodes the bytes as a text; false when they do not read as one.
bool DecodeText(const QByteArray& bytes, QString& text, QString& encoding) {
    // No bytes are no text; this also keeps the share tests below from passing on a size of 0.
    if (bytes.isEmpty()) return false;
    auto decode = [&](QStringConverter::Encoding e, const char* name) {
        QStringDecoder decoder(e);
        // The conversion runs as the result is assigned to text, so hasError has an answer only
        // after this. A failed try leaves its text and encoding name behind, and the caller has to
        // replace both.
        text = decoder(bytes);
        encoding = QString::fromLatin1(name);
        return !decoder.hasError();
    };
    // A UTF-32LE mark begins with the same FF FE as UTF-16LE; encodingForData tells them apart,
    // and such a file then fails on its zero bytes below and is shown as hex. A marked file with a
    // decoding error is not tried in another encoding.
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
    if (marked == QStringConverter::Utf8 && bytes.startsWith("\xEF\xBB\xBF")) return decode(QStringConverter::Utf8, "UTF-8");
    if (marked == QStringConverter::Utf16LE && bytes.startsWith("\xFF\xFE")) return decode(QStringConverter::Utf16LE, "UTF-16LE");
    if (marked == QStringConverter::Utf16BE && bytes.startsWith("\xFE\xFF")) return decode(QStringConverter::Utf16BE, "UTF-16BE");
    // Without a mark: nearly every byte a text's, no NUL, and valid UTF-8 or else Latin-1.
    qsizetype plain = 0, high = 0;
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == 0) return false;
        if (TextByte(b)) ++plain;
        else if (b >= 0x80) ++high;
    }
    // At most one byte in fifty may be a stray control: of 1000 bytes, 20 give 1000 and pass, 21
    // give 1050 and fail. Bytes from 0x80 up are not held against the text yet.
    if ((bytes.size() - plain - high) * 50 > bytes.size()) return false;
    // UTF-8 goes first because it can fail; Latin-1 gives every byte a character and would take
    // any UTF-8 text as well.
    if (decode(QStringConverter::Utf8, "UTF-8")) return true;
    // Latin-1's controls 0x80-0x9F are no text's.
    qsizetype controls = 0;
    for (const char c : bytes)
        if (static_cast<std::uint8_t>(c) >= 0x80 && static_cast<std::uint8_t>(c) < 0xA0) ++controls;
    // The same limit with these added: in 1000 bytes, 15 stray controls and 6 bytes from 0x80-0x9F
    // make 21, and the file is shown as hex.
    if ((bytes.size() - plain - high + controls) * 50 > bytes.size()) return false;
    return decode(QStringConverter::Latin1, "Latin-1");
}

QString HexLines(const std::vector<std::uint8_t>& bytes) {
    const std::size_t n = std::min(bytes.size(), kPreviewHexBytes);
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(static_cast<qsizetype>(n / 16 + 1) * 78);
    // Twenty bytes give two rows, the second at offset 00000010 with four bytes in it.
    for (std::size_t at = 0; at < n; at += 16) {
        out += QStringLiteral("%1  ").arg(static_cast<qulonglong>(at), 8, 16, QLatin1Char('0'));
        QString ascii;
        for (std::size_t i = 0; i < 16; ++i) {
            if (at + i < n) {
                const std::uint8_t b = bytes[at + i];
                out += QLatin1Char(digits[b >> 4]);
                out += QLatin1Char(digits[b & 15]);
                out += QLatin1Char(' ');
                ascii += b >= 0x20 && b < 0x7F ? QLatin1Char(static_cast<char>(b)) : QLatin1Char('.');
            } else {
                // Blanks as wide as a byte's two digits and space keep the character column of a
                // short last row in line with the rows above.
                out += QStringLiteral("   ");
            }
            if (i == 7) out += QLatin1Char(' ');
        }
        out += QStringLiteral(" |") + ascii + QStringLiteral("|\n");
    }
    return out;
}

QString MiB(std::size_t bytes) { return Q(ByteCountText(bytes)); }

}  // namespace

// Turns what was read into one kind of view and its caption, without touching a widget, so Work
// can call it off the pane's thread. Picture comes first, then text, and hex takes whatever is
// left; with no bytes the kind keeps its default and the caption alone tells the status.
PreviewContent MakePreviewContent(const PreviewData& d) {
    PreviewContent c;
    QStringList parts{Q(d.file.name), Q(ByteCountText(d.file.size))};
    if (d.file.deleted) parts << (d.file.state.empty() ? QStringLiteral("deleted") : QStringLiteral("deleted, ") + Q(d.file.state));
    switch (d.status) {
        case SavedStatus::Whole: break;
        case SavedStatus::Unreadable:
        case SavedStatus::Short: parts << Q(d.reason); break;
        case SavedStatus::Stopped: parts << QStringLiteral("reading stopped"); break;
        case SavedStatus::NotSaved: parts << QStringLiteral("not read: ") + Q(d.reason); break;
    }
    if (d.cut) parts << QStringLiteral("the first %1 read").arg(MiB(d.bytes.size()));

    if (!d.bytes.empty()) {
        c.picture = ReadPicture(d.bytes);
        if (!c.picture.isNull()) {
            c.kind = PreviewContent::Kind::Picture;
            parts << QStringLiteral("%1 × %2").arg(c.picture.width()).arg(c.picture.height());
        } else {
            // A multi-byte character cut by the bound is not an error: the decoder keeps it pending.
            if (DecodeText(Raw(d.bytes, kPreviewTextBytes), c.text, c.encoding)) {
                c.kind = PreviewContent::Kind::Text;
                parts << c.encoding;
                if (d.bytes.size() > kPreviewTextBytes) parts << QStringLiteral("text of the first %1").arg(MiB(kPreviewTextBytes));
            } else {
                c.text = HexLines(d.bytes);
                // DecodeText leaves the name of the last encoding it tried, which must not stand
                // beside a hex view.
                c.encoding.clear();
                c.kind = PreviewContent::Kind::Hex;
                if (d.bytes.size() > kPreviewHexBytes) parts << QStringLiteral("hex of the first %1").arg(MiB(kPreviewHexBytes));
            }
        }
    }
    c.caption = parts.join(QStringLiteral(" — "));
    return c;
}

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    toggle_ = new QCheckBox(tr("Pre&view of the selected file"), this);
    // Set before the toggled signal is connected, so building the pane does not run SetWanted.
    toggle_->setChecked(wanted_);
    box->addWidget(toggle_);
    body_ = new QWidget(this);
    auto* inner = new QVBoxLayout(body_);
    inner->setContentsMargins(0, 0, 0, 0);
    caption_ = new QLabel(body_);
    caption_->setWordWrap(true);
    caption_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inner->addWidget(caption_);
    stack_ = new QStackedWidget(body_);
    nothing_ = new QLabel(tr("Select a file to see its first bytes."), stack_);
    nothing_->setAlignment(Qt::AlignCenter);
    picture_ = new QLabel(stack_);
    picture_->setAlignment(Qt::AlignCenter);
    // With this and the ignored size policy the label does not ask for its pixmap's size;
    // otherwise a large picture would keep the pane from shrinking again.
    picture_->setMinimumSize(1, 1);
    picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    text_ = new QPlainTextEdit(stack_);
    text_->setReadOnly(true);
    hex_ = new QPlainTextEdit(stack_);
    hex_->setReadOnly(true);
    // A wrapped row would break the columns, which also need the fixed-width font.
    hex_->setLineWrapMode(QPlainTextEdit::NoWrap);
    hex_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (QWidget* w : {static_cast<QWidget*>(nothing_), static_cast<QWidget*>(picture_), static_cast<QWidget*>(text_),
                       static_cast<QWidget*>(hex_)})
        stack_->addWidget(w);
    // The views take the height the list leaves them, not their own wish:
    // on a short screen the list keeps its rows.
    stack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    stack_->setMinimumHeight(fontMetrics().height() * 3);
    inner->addWidget(stack_, 1);
    box->addWidget(body_, 1);
    connect(toggle_, &QCheckBox::toggled, this, &PreviewPane::SetWanted);
    settle_ = new QTimer(this);
    // Each start begins the interval anew, so a run of selection changes ends in one call of Hand,
    // for the last row.
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, &PreviewPane::Hand);
}

// Ties the pane to one list; to be called once, since each call adds a timer and connections. The
// list must have its model by then: setting a model later gives the view a new selection model,
// which is not connected here. The session and the workers are kept by address and must outlive
// their use by the pane.
void PreviewPane::Follow(QAbstractItemView* list, Session& session, WorkerHost& workers) {
    list_ = list;
    session_ = &session;
    workers_ = &workers;
    list->installEventFilter(this);
    // The page changes without a signal: its step is looked at a few times a second.
    auto* page = new QTimer(this);
    page->setInterval(kPageCheckMs);
    connect(page, &QTimer::timeout, this, &PreviewPane::FollowPage);
    page->start();
    FollowPage();
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { Request(current); });
    // A new listing leaves no current row behind.
    connect(list->model(), &QAbstractItemModel::modelReset, this, [this] { RequestCurrent(); });
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    // Catches the list itself being shown or hidden, sooner than the next tick of the page timer.
    if (watched == list_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        FollowPage();
    return QWidget::eventFilter(watched, event);
}

void PreviewPane::FollowPage() {
    const bool browsing = list_ && !list_->isHidden() && session_ && session_->state.WizardStep == kStepBrowse;
    // Most ticks end here with nothing to change; without this return each one would request the
    // current file again.
    if (browsing == !isHidden()) return;
    // Must come before the request, which reads nothing while the pane is hidden.
    setVisible(browsing);
    // Back on the page: the current row again; off it: nothing kept.
    RequestCurrent();
}

void PreviewPane::SetWanted(bool wanted) {
    // setChecked below sends toggled, which calls this method again; wanted_ already holds the new
    // value by then, so that second call ends here.
    if (wanted == wanted_) return;
    wanted_ = wanted;
    toggle_->setChecked(wanted);
    body_->setVisible(wanted);
    // Folded, the pane takes no more height than its check box needs and leaves the rest to the
    // list.
    setSizePolicy(QSizePolicy::Preferred, wanted ? QSizePolicy::Preferred : QSizePolicy::Maximum);
    RequestCurrent();
}

void PreviewPane::RequestCurrent() { Request(list_ ? list_->currentIndex() : QModelIndex()); }

void PreviewPane::Request(const QModelIndex& current) {
    if (!session_ || !workers_) return;
    // Raised even when no file follows, so that a result still on its way for the earlier row is
    // dropped when it arrives.
    ++generation_;
    // Sorting and filtering move the rows shown, while the result table is read by the source
    // model's row.
    const QModelIndex source = SourceIndex(current);
    std::optional<PreviewSubject> subject;
    if (wanted_ && !isHidden() && source.isValid()) subject = PreviewSubject::FromRow(session_->tables.ResultList, source.row());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The read under way is for a row no longer current.
        if (running_) *running_ = true;
        latest_ = subject;
        latestGeneration_ = generation_;
    }
    if (!subject) {
        settle_->stop();
        Show({});
        return;
    }
    caption_->setText(QStringLiteral("%1 — %2 — reading…").arg(Q(subject->name), Q(ByteCountText(subject->size))));
    // Handed over once the selection rests: a right-click's menu, or the
    // arrow keys run down the list, find no step running for each row passed.
    settle_->start();
}

// The wait for the selection to rest does not count. The running flag is let go before the result
// is posted, so false can come shortly before the content shows.
bool PreviewPane::Reading() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_ || running_ != nullptr;
}

// Only asks for the stop and does not wait for it. The generation stays as it is, so what the
// stopped read returns is still shown unless another request follows.
void PreviewPane::StopReading() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) *running_ = true;
    // A step handed over and not yet started reads nothing.
    latest_.reset();
}

void PreviewPane::Hand() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One step waits at most: if one is queued, it will pick up the newest subject when it
        // starts. A step already running does not hold back the next.
        if (!latest_ || queued_) return;
        queued_ = true;
    }
    // Called with the mutex released, since Work takes the same one as it starts.
    workers_->RunStep([this] { Work(); });
}

void PreviewPane::Work() {
    std::optional<PreviewSubject> subject;
    std::uint64_t generation = 0;
    // Each step has a flag of its own, so stopping an old read cannot stop the one after it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    {
        // Subject and flag change hands under one lock: a request made before this is the one
        // taken, and one made after it finds the flag and stops this read.
        std::lock_guard<std::mutex> lock(mutex_);
        queued_ = false;
        subject = latest_;
        generation = latestGeneration_;
        running_ = stop;
    }
    if (!subject) return;
    // Text and hex show no more than the first read holds; only a picture
    // needs the rest, up to the preview's bound.
    PreviewData data = ReadPreview(*session_, *subject, *stop, kPreviewFirstRead);
    // The second read starts over with ReadPreview's default bound and replaces the first. It is
    // skipped when the file already fitted, when it is no picture, or when the row has changed
    // meanwhile.
    if (data.cut && !*stop && PictureHeader(data.bytes)) data = ReadPreview(*session_, *subject, *stop);
    PreviewContent content = MakePreviewContent(data);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A later step may have put its own flag here already, and that one must stay.
        if (running_ == stop) running_.reset();
    }
    // Queued to the pane's thread, where widgets may be touched; with the pane as receiver, Qt
    // drops the call if the pane is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, content = std::move(content), generation] {
            // With rows 1 and 2 chosen in turn, row 1's result still carries the older number and
            // ends here, without previewShown.
            if (generation != generation_) return;
            Show(content);
            emit previewShown();
        },
        Qt::QueuedConnection);
}

void PreviewPane::Show(const PreviewContent& c) {
    kind_ = c.kind;
    encoding_ = c.encoding;
    caption_->setText(c.caption);
    // Emptied first, so that a resize while text or hex is shown finds no old picture to fit.
    image_ = QImage();
    switch (c.kind) {
        case PreviewContent::Kind::Nothing:
            picture_->clear();
            stack_->setCurrentWidget(nothing_);
            break;
        case PreviewContent::Kind::Picture:
            image_ = c.picture;
            stack_->setCurrentWidget(picture_);
            FitPicture();
            break;
        case PreviewContent::Kind::Text:
            text_->setPlainText(c.text);
            stack_->setCurrentWidget(text_);
            break;
        case PreviewContent::Kind::Hex:
            hex_->setPlainText(c.text);
            stack_->setCurrentWidget(hex_);
            break;
    }
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The pixmap was made for the old size, so it is scaled again.
    FitPicture();
}

void PreviewPane::FitPicture() {
    if (image_.isNull()) return;
    // Never enlarges: 800 by 600 in a label of 400 by 400 becomes 400 by 300, while 100 by 50
    // stays as it is. The scaling starts from image_ each time, so repeated resizing does not wear
    // the picture down, and the floor of one pixel keeps a label without size from giving an empty
    // image.
    const QSize room = picture_->size().boundedTo(image_.size());
    picture_->setPixmap(QPixmap::fromImage(image_.scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio,
                                                         Qt::SmoothTransformation)));
}

}  // namespace salvora::ui
