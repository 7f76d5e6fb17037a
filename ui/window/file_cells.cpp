/*
 * Answers for the cells of the file list where it should show or sort by something other than the
 * table's text. FileListCell picks the rule by the column's header and returns an invalid value
 * where the table's own text is to stand. Type names and icons come from the MIME database by
 * extension and are kept in static tables without a lock, so these functions belong to the
 * window's thread. Sort keys are numbers for sizes, states and dates, which keeps the order
 * independent of how a cell reads.
 */
#include "ui/window/file_cells.h"

#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "session/row_views.h"

namespace salvora::ui {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// A second column headed "Type" marks a file list. FileListCell relies on it when it reads the
// type from column 1 without a search.
bool IsFileList(const std::vector<std::string>& columns) { return columns.size() > 1 && columns[1] == "Type"; }

int ColumnOf(const std::vector<std::string>& columns, const char* name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return static_cast<int>(i);
    return -1;
}

std::string CellOf(const RecordTable& table, const std::vector<std::string>& columns, int row, const char* name) {
    const int column = ColumnOf(columns, name);
    return column < 0 ? std::string() : table.Cell(row, column);
}

// Sorting order of the states: whole first, live files after the deleted ones.
int StateKey(const std::string& label) {
    // An entry without a state label gets 5, past the four states that StateMark indexes, so it
    // sorts behind them.
    if (label.empty()) return 5;
    return static_cast<int>(RecoverabilityOf(label));
}

}  // namespace

QString MimeTypeName(const QString& fileName) {
    const int dot = fileName.lastIndexOf('.');
    // A dot at the start (".profile") or at the end ("notes.") makes no extension.
    if (dot <= 0 || dot + 1 >= fileName.size()) return {};
    const QString suffix = fileName.mid(dot + 1).toLower();
    static QHash<QString, QString> names;  // the window's thread only
    auto it = names.constFind(suffix);
    if (it != names.constEnd()) return *it;
    static const QMimeDatabase db;
    // Only the last extension is looked up, under a made-up name: "a.tar.gz" is asked as "x.gz".
    // MatchExtension keeps the database from reading any file content, as the name need not exist
    // on disk.
    const QMimeType type = db.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
    QString name = type.isValid() && !type.isDefault() ? type.comment() : QString();
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    // Empty names are stored too, so an unknown extension costs one lookup and not one per
    // repaint.
    names.insert(suffix, name);
    return name;
}

QString HumanSize(std::uint64_t bytes) {
    // Qt takes a signed size, so larger values are capped instead of turning negative. The
    // traditional format divides by 1024: 1536 bytes show as 1.5 of the kilobyte unit.
    return QLocale().formattedDataSize(static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX)), 1,
                                       QLocale::DataSizeTraditionalFormat);
}

QString ExactSize(std::uint64_t bytes) {
    return QLocale().toString(static_cast<qulonglong>(bytes)) + (bytes == 1 ? " byte" : " bytes");
}

QColor StateColour(Recoverability state) {
    switch (state) {
        case Recoverability::Whole: return QColor(0x2E, 0x9D, 0x4A);
        case Recoverability::PartlyOverwritten: return QColor(0xE0, 0x9A, 0x1C);
        case Recoverability::Overwritten: return QColor(0xC8, 0x32, 0x32);
        case Recoverability::Unknown: break;
    }
    return QColor(0x90, 0x90, 0x90);
}

const QIcon& StateMark(Recoverability state) {
    static std::array<QIcon, 4> marks;
    // The state's value is the index, so the enum must keep to 0 to 3. A mark is drawn on first
    // use because a pixmap needs the running application; the returned reference stays valid, as
    // the array is static.
    QIcon& mark = marks[static_cast<std::size_t>(state)];
    if (mark.isNull()) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(StateColour(state).darker(130));
        p.setBrush(StateColour(state));
        p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        // Painting must end before the pixmap is copied into the icon.
        p.end();
        mark = QIcon(pixmap);
    }
    return mark;
}

QIcon DeletedOverlay(const QIcon& icon) {
    QIcon marked;
    // Each size is drawn on its own so the badge stays crisp. At 16 pixels the badge starts at 8,8
    // and is 7.5 wide, with the cross set in by 2.25; the ring and cross widths grow with the
    // size.
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        icon.paint(&p, QRect(0, 0, size, size));
        // A white-ringed red disc with a cross, in the lower right quarter.
        const qreal d = size * 0.5, at = size - d;
        const QRectF badge(at, at, d - 0.5, d - 0.5);
        p.setPen(QPen(Qt::white, size / 16.0));
        p.setBrush(QColor(0xC8, 0x32, 0x32));
        p.drawEllipse(badge);
        const qreal in = d * 0.3;
        p.setPen(QPen(Qt::white, std::max(1.0, size / 12.0), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(badge.topLeft() + QPointF(in, in), badge.bottomRight() - QPointF(in, in));
        p.drawLine(badge.topRight() + QPointF(-in, in), badge.bottomLeft() + QPointF(in, -in));
        p.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}

QIcon FileIcon(const QString& fileName, bool folder, bool deleted, const QIcon& fallback) {
    QString key;
    if (folder) {
        key = QStringLiteral("/folder");
    } else {
        const int dot = fileName.lastIndexOf('.');
        key = dot > 0 && dot + 1 < fileName.size() ? fileName.mid(dot + 1).toLower() : QString();
    }
    // The deleted mark is painted into the stored icon, so live and deleted files need separate
    // entries: "photo.JPG" gives "jpg/d" or "jpg/l", followed by the fallback's cache key.
    key += deleted ? QStringLiteral("/d") : QStringLiteral("/l");
    // The fallback differs by the kinds table, not only by extension.
    key += QString::number(fallback.cacheKey());
    static QHash<QString, QIcon> icons;  // the window's thread only
    if (auto it = icons.constFind(key); it != icons.constEnd()) return *it;
    QIcon icon;
    if (folder) {
        icon = QIcon::fromTheme(QStringLiteral("folder"), fallback);
    } else {
        static const QMimeDatabase db;
        const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
        else
            icon = fallback;
    }
    if (icon.isNull()) icon = fallback;
    if (deleted) icon = DeletedOverlay(icon);
    // Every new fallback adds keys, so the table is emptied when it has passed 4096 entries. Icons
    // already handed out survive this, because QIcon shares its data by reference count.
    if (icons.size() > 4096) icons.clear();
    icons.insert(key, icon);
    return icon;
}

// Builds a number that orders moments; differences between keys are not durations, since every
// month takes 32 day slots and every year 13 month slots. "7-Mar-2003" with "10:21" gives ((2003 *
// 13 + 3) * 32 + 7) * 86400 + 37260 = 72001563660.
std::int64_t DateKey(const std::string& date, const std::string& time) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int day = 0, year = 0, h = 0, m = 0, s = 0;
    char month[4] = {};
    // The width of 3 leaves room for the terminator in month[4]. All three parts must be read, or
    // the key is 0 and the entry sorts before the dated ones.
    if (std::sscanf(date.c_str(), "%d-%3[A-Za-z]-%d", &day, month, &year) != 3) return 0;
    int mon = 0;
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(month, months[i]) == 0) mon = i + 1;
    // Fields the text lacks keep their zero, so "10:21" counts as 10:21:00 and an empty time as
    // midnight.
    std::sscanf(time.c_str(), "%d:%d:%d", &h, &m, &s);
    return ((std::int64_t(year) * 13 + mon) * 32 + day) * 86400 + h * 3600 + m * 60 + s;
}

QVariant FileListCell(const RecordTable& table, const std::vector<std::string>& columns, int row, int column,
                      int role) {
    if (!IsFileList(columns) || column < 0 || column >= static_cast<int>(columns.size())) return {};
    if (role == kRawTextRole) return Q(table.Cell(row, column));
    const std::string& header = columns[static_cast<std::size_t>(column)];
    if (header == "Size") {
        if (role == kSortKeyRole) {
            // Sorting asks twice per comparison: two cells, not the whole row.
            const std::string type = table.Cell(row, 1);
            const bool folder = type.ends_with("FOLDER") || type.ends_with("Folder");
            return QVariant::fromValue<qulonglong>(folder ? 0 : DecimalToUInt64(table.Cell(row, column)));
        }
        const FileRow f = FileRow::Read(table, row);
        if (f.IsFolder()) {
            if (role == kSortKeyRole) return QVariant::fromValue<qulonglong>(0);
            // The empty string is a valid value on purpose: it blanks a folder's size, where an
            // invalid one would leave the table's text standing.
            return role == Qt::DisplayRole || role == Qt::ToolTipRole ? QVariant(QString()) : QVariant();
        }
        if (role == Qt::DisplayRole) return HumanSize(f.SizeValue());
        if (role == Qt::ToolTipRole) return ExactSize(f.SizeValue());
        if (role == kSortKeyRole) return QVariant::fromValue<qulonglong>(f.SizeValue());
        return {};
    }
    if (header == "Type") {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != kSortKeyRole) return {};
        const std::string type = table.Cell(row, column);
        // Only the two general labels are replaced by a MIME name: "Deleted File" for a .jpg
        // becomes "Deleted JPEG image". A more specific type keeps its text, and for sorting it is
        // still returned in lower case.
        if (type != "File" && type != "Deleted File") return role == kSortKeyRole ? QVariant(Q(type).toLower()) : QVariant();
        const QString mime = MimeTypeName(Q(table.Cell(row, 0)));
        if (mime.isEmpty()) return role == kSortKeyRole ? QVariant(Q(type).toLower()) : QVariant();
        const QString text = type == "Deleted File" ? QStringLiteral("Deleted ") + mime : mime;
        return role == kSortKeyRole ? QVariant(text.toLower()) : QVariant(text);
    }
    if (header == "State") {
        const std::string label = table.Cell(row, column);
        if (role == Qt::DecorationRole) return label.empty() ? QVariant() : QVariant(StateMark(RecoverabilityOf(label)));
        if (role == kSortKeyRole) return StateKey(label);
        return {};
    }
    if (header == "Date" || header == "Time") {
        if (role != kSortKeyRole) return {};
        // Date and Time share one key made of both cells, so files of the same day follow their
        // time whichever of the two columns is sorted.
        return QVariant::fromValue<qlonglong>(
            DateKey(CellOf(table, columns, row, "Date"), CellOf(table, columns, row, "Time")));
    }
    if (role == kSortKeyRole) return Q(table.Cell(row, column)).toLower();
    return {};
}

}  // namespace salvora::ui
