#pragma once
// What the file list shows beyond its table's text: type names from the
// desktop's MIME database where the kinds table has none, sizes people read
// with the exact bytes in a tooltip, the state's coloured mark, and the keys
// the list sorts by (sizes as numbers, dates as dates).
#include <QColor>
#include <QIcon>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <string>
#include <vector>

#include "base/record_table.h"
#include "base/recoverability.h"

namespace salvora::ui {

// The key a cell of the file list sorts by: a number for sizes, dates and
// states, lower-case text for the others.
inline constexpr int kSortKeyRole = Qt::UserRole + 40;
// A cell's text as the table holds it, whatever the list shows.
inline constexpr int kRawTextRole = Qt::UserRole + 41;

// The MIME database's name of a file's type by its extension ("JPEG image");
// empty when it knows none.
QString MimeTypeName(const QString& fileName);
// "1.9 MB" with the locale's separators, and "1,957,034 bytes".
QString HumanSize(std::uint64_t bytes);
QString ExactSize(std::uint64_t bytes);

QColor StateColour(Recoverability state);
// A round mark in the state's colour.
const QIcon& StateMark(Recoverability state);

// The icon of a list row: the icon theme's for the file's type (by its
// extension, through the MIME database), else `fallback`, our own picture;
// a deleted entry carries a red cross in its lower corner.
QIcon FileIcon(const QString& fileName, bool folder, bool deleted, const QIcon& fallback);
// `icon` with the deleted mark drawn over it.
QIcon DeletedOverlay(const QIcon& icon);

// Seconds since year 0 of a list's date and time cells ("7-Mar-2003",
// "10:21" or "10:21:05"); 0 when the date cannot be read.
std::int64_t DateKey(const std::string& date, const std::string& time);

// The file list's answer for a cell and role, when it differs from the
// table's text; an invalid QVariant otherwise. `columns` are the table's.
QVariant FileListCell(const RecordTable& table, const std::vector<std::string>& columns, int row, int column,
                      int role);

}  // namespace salvora::ui
