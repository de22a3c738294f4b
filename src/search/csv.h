// Saving a grid as a CSV file that spreadsheet programs read as it shows.
//
// UTF-8 with a byte-order mark, fields separated by commas and records by
// CR LF, a field quoted (with inner quotes doubled) when it holds a comma, a
// quote or a line break. The first record holds the column headings. Models
// give the text of a cell for the file in kCsvRole (whole memo texts, amounts
// as plain numbers with a decimal point); without it the shown text is used.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QAbstractItemModel;

namespace lumivel::search {

inline constexpr int kCsvRole = Qt::UserRole + 100;

// One field as it is written.
QString csvField(const QString& value);
// One record (no line end).
QString csvRecord(const QStringList& fields);

// Writes `model`'s columns and rows to `path` through a temporary file that
// replaces it only when complete. False with the reason in `error`.
bool writeCsv(const QAbstractItemModel& model, const QString& path, QString* error);

// Asks for a file name through the interaction service (proposing
// `defaultName` in the Documents folder) and writes the model there; a
// failure is told in a message box. True when a file was written.
bool saveModelAsCsv(const QAbstractItemModel& model, const QString& defaultName);

}  // namespace lumivel::search
