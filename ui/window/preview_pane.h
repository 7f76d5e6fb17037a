#pragma once
// The preview pane of the browse page: the list's current file drawn as a
// picture, shown as text in its guessed encoding, or as hex, under a caption
// with its name, size and state. The bytes are read on the page-step worker,
// one request at a time and only the latest one kept; the window's thread
// only shows what a worker made ready.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "save/preview.h"

class QAbstractItemView;
class QCheckBox;
class QLabel;
class QModelIndex;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;

namespace salvora {
struct Session;
class WorkerHost;
}  // namespace salvora

namespace salvora::ui {

// What the pane shows of one preview; made on the worker.
struct PreviewContent {
    enum class Kind { Nothing, Picture, Text, Hex };
    Kind kind = Kind::Nothing;
    QString caption;
    QImage picture;
    QString text;      // the text, or the hex lines
    QString encoding;  // of a text: "UTF-8", "UTF-16LE", "UTF-16BE" or "Latin-1"
};

// Text decoded from at most this many bytes, and hex lines of at most this
// many: the views stay quick whatever was read.
inline constexpr std::size_t kPreviewTextBytes = 1024 * 1024;
inline constexpr std::size_t kPreviewHexBytes = 64 * 1024;
// What is read first: all a text or hex view shows. A picture is read again,
// up to kPreviewBytes.
inline constexpr std::uint64_t kPreviewFirstRead = kPreviewTextBytes;
// A picture larger than this on either side is decoded scaled down.
inline constexpr int kPreviewPictureSide = 2048;

// How the bytes are shown: a picture any of Qt's image readers decodes, a
// text (byte-order mark, else valid UTF-8, else mostly printable Latin-1),
// else hex.
PreviewContent MakePreviewContent(const PreviewData& data);

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget* parent = nullptr);

    // Follows the current row of `list`, a view over the session's
    // ResultList, and is shown only while the list is.
    void Follow(QAbstractItemView* list, Session& session, WorkerHost& workers);
    void Show(const PreviewContent& content);

    // The user's choice to see previews, kept while the window lives.
    bool Wanted() const { return wanted_; }
    void SetWanted(bool wanted);

    // Whether a read is handed to the step worker or under way there, and
    // its stop: a command of the user goes before a preview.
    bool Reading();
    void StopReading();

    PreviewContent::Kind ShownKind() const { return kind_; }
    QString Encoding() const { return encoding_; }
    QCheckBox* Toggle() const { return toggle_; }
    QLabel* Caption() const { return caption_; }
    QLabel* Picture() const { return picture_; }
    QPlainTextEdit* TextView() const { return text_; }
    QPlainTextEdit* HexView() const { return hex_; }

signals:
    // A preview read by the worker is on the screen.
    void previewShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shown only on the browse page, with the list.
    void FollowPage();
    void RequestCurrent();
    void Request(const QModelIndex& current);
    // Hands the latest request to the step worker unless one is waiting there.
    void Hand();
    // On the step worker: reads the latest request and hands its content over.
    void Work();
    void FitPicture();

    Session* session_ = nullptr;
    WorkerHost* workers_ = nullptr;
    QPointer<QAbstractItemView> list_;
    QCheckBox* toggle_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* caption_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* nothing_ = nullptr;
    QLabel* picture_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QPlainTextEdit* hex_ = nullptr;
    QTimer* settle_ = nullptr;
    QImage image_;
    PreviewContent::Kind kind_ = PreviewContent::Kind::Nothing;
    QString encoding_;
    bool wanted_ = true;
    // The window's thread: the number of the latest request; a result of an
    // earlier one is dropped.
    std::uint64_t generation_ = 0;

    // Shared with the worker.
    std::mutex mutex_;
    std::optional<PreviewSubject> latest_;
    std::uint64_t latestGeneration_ = 0;
    bool queued_ = false;                       // a step is handed over and has not taken the request yet
    std::shared_ptr<std::atomic<bool>> running_;  // the stop flag of the read under way
};

}  // namespace salvora::ui
