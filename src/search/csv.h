// CSV files of objects: the one way every screen saves its grid, and the
// reader the import uses.
//
// Written: UTF-8 with a byte-order mark, fields separated by commas and
// records by CR LF, a field quoted (with inner quotes doubled) when it holds
// a comma, a quote or a line break. The first record holds the headings: the
// field captions the collection set (kCsvHeadingRole), else the grid's
// heading. Models give the text of a cell in kCsvRole: whole texts (a grid
// that shows the first characters of a field saves all of them), amounts as
// plain numbers with a decimal point; without it the shown text is used.
//
// A text that begins with "=", "+", "-", "@", a tab or a carriage return
// would be run as a formula by a spreadsheet: it is written with an
// apostrophe before it ("'=1+1"), which spreadsheets show as text. A text
// that begins with apostrophes and then one of those characters gets one
// more, so reading a file back (csvUnprotect) gives every text as it was.
// Plain numbers ("-12.50") are written as they are.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "xbase/status.h"

class QAbstractItemModel;

namespace lumivel::search {

inline constexpr int kCsvRole = Qt::UserRole + 100;
inline constexpr int kCsvHeadingRole = Qt::UserRole + 101;

// One field as it is written (quoted where needed; not protected).
QString csvField(const QString& value);
// One record (no line end).
QString csvRecord(const QStringList& fields);
// A cell's text made safe for a spreadsheet, as described above.
QString csvProtect(const QString& text);
// The inverse of csvProtect for a cell read from a file.
QString csvUnprotect(const QString& text);

// Writes `model`'s columns and rows to `path` through a temporary file that
// replaces it only when complete. A failure says why.
xbase::Status writeCsv(const QAbstractItemModel& model, const QString& path);

// Asks for a file name through the interaction service (proposing
// `defaultName` in the Documents folder) and writes the model there; a
// failure is told in a message box. True when a file was written.
bool saveModelAsCsv(const QAbstractItemModel& model, const QString& defaultName);

// ---- Reading --------------------------------------------------------------------

enum class CsvEncoding { Utf8, Windows1252 };

struct CsvFile {
  CsvEncoding encoding = CsvEncoding::Utf8;
  QChar separator = QLatin1Char(',');
  QStringList headings;              // the first record
  std::vector<QStringList> rows;     // the others, as read (not unprotected)
  std::vector<int> lines;            // the line each row starts on (1-based)
};

// Reads a whole CSV file: UTF-8 (with or without a byte-order mark) when
// its bytes are valid UTF-8, else Windows-1252; the separator is the one
// of comma, semicolon and tab found most often outside quotes in the first
// line; quoted fields may hold separators, doubled quotes and line breaks.
// A failure says why (unreadable, empty, a quote left open).
xbase::Status readCsv(const QString& path, CsvFile* out);
// The same over bytes already read.
xbase::Status parseCsv(const QByteArray& bytes, CsvFile* out);

}  // namespace lumivel::search
