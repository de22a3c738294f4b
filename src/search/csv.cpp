/*
 * Turns an item model into a CSV file and CSV bytes back into headings and rows. On the way out a
 * cell's text passes through csvProtect and then, inside csvRecord, through csvField, while
 * writeCsv gathers the encoded records in a buffer and hands them to a QSaveFile. On the way in
 * parseCsv settles the encoding first, then the separator, and then walks the text once, tracking
 * whether it is inside quotes. Rows come back still protected, so a caller that wants the original
 * text passes each cell through csvUnprotect.
 */
#include "search/csv.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <array>

#include "errors/errhand.h"
#include "platform/dbftext.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/statusmessages.h"

namespace lumivel::search {

namespace {

bool formulaStart(QChar c) {
  return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
         c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// "-12.50", "+3", "1e5" are numbers a spreadsheet reads as numbers, not
// formulas: they need no protection (and an amount stays an amount).
bool plainNumber(const QString& text) {
  bool ok = false;
  (void)text.toDouble(&ok);
  return ok && !text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\r'));
}

// Where the text begins after its leading apostrophes.
qsizetype afterApostrophes(const QString& text) {
  // The result equals the size when the text is empty or holds apostrophes only, so callers test
  // it before they index with it.
  qsizetype i = 0;
  while (i < text.size() && text[i] == QLatin1Char('\'')) ++i;
  return i;
}

}  // namespace

QString csvProtect(const QString& text) {
  const qsizetype i = afterApostrophes(text);
  if (i >= text.size() || !formulaStart(text[i])) return text;
  // The exemption holds only without leading apostrophes. The text "'-5" must become "''-5";
  // written unchanged, it would be read back as "-5".
  if (i == 0 && plainNumber(text)) return text;
  return QLatin1Char('\'') + text;
}

QString csvUnprotect(const QString& text) {
  const qsizetype i = afterApostrophes(text);
  // Takes off one apostrophe, and only where csvProtect could have put it: "'=1+1" gives "=1+1"
  // and "''-5" gives "'-5", but "'hello" stays whole because "h" starts no formula.
  if (i == 0 || i >= text.size() || !formulaStart(text[i])) return text;
  return text.mid(1);
}

QString csvField(const QString& value) {
  if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
      !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
    return value;
  QString v = value;
  // Inner quotes are doubled before the outer pair goes on, or the outer ones would be doubled
  // too: a"b becomes "a""b".
  v.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + v + QLatin1Char('"');
}

QString csvRecord(const QStringList& fields) {
  QStringList out;
  out.reserve(fields.size());
  for (const QString& f : fields) out << csvField(f);
  return out.join(QLatin1Char(','));
}

xbase::Status writeCsv(const QAbstractItemModel& model, const QString& path) {
  // Until commit() the data sits in a temporary file, so each early return leaves a file already
  // at the path as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return failure(xbase::Err::WriteError, file.errorString());
  const int columns = model.columnCount();
  QStringList fields;
  for (int c = 0; c < columns; ++c) {
    // Only an invalid variant falls back to the shown heading; a valid but empty string is kept as
    // an empty heading.
    QVariant h = model.headerData(c, Qt::Horizontal, kCsvHeadingRole);
    if (!h.isValid()) h = model.headerData(c, Qt::Horizontal, Qt::DisplayRole);
    fields << csvProtect(h.toString());
  }
  QByteArray out("\xEF\xBB\xBF");
  out += csvRecord(fields).toUtf8() + "\r\n";
  for (int r = 0; r < model.rowCount(); ++r) {
    fields.clear();
    for (int c = 0; c < columns; ++c) {
      const QModelIndex i = model.index(r, c);
      QVariant v = model.data(i, kCsvRole);
      if (!v.isValid()) v = model.data(i, Qt::DisplayRole);
      fields << csvProtect(v.toString());
    }
    out += csvRecord(fields).toUtf8() + "\r\n";
    // Flushes whenever the buffer passes 1,048,576 bytes, which bounds memory for long models. A
    // short write leaves the loop with the buffer still filled, so the failure is reported by the
    // code after it.
    if (out.size() > (1 << 20)) {
      if (file.write(out) != out.size()) break;
      out.clear();
    }
  }
  if (!out.isEmpty() && file.write(out) != out.size()) {
    // The message is copied before cancelWriting works on the same file object.
    const QString why = file.errorString();
    file.cancelWriting();
    return failure(xbase::Err::WriteError, why);
  }
  // commit() puts the temporary file in the place of the target, so success can be reported only
  // after it returns true.
  if (file.error() != QFileDevice::NoError || !file.commit()) return failure(xbase::Err::WriteError, file.errorString());
  return {};
}

bool saveModelAsCsv(const QAbstractItemModel& model, const QString& defaultName) {
  FileRequest request;
  request.mode = FileMode::Save;
  request.title = QStringLiteral("Save as CSV");
  request.startFolder = knownFolder(KnownFolder::Documents);
  request.defaultName = defaultName;
  request.filters = {QStringLiteral("CSV files (*.csv)"), QStringLiteral("All files (*)")};
  QString path = interaction().chooseFile(request);
  // A cancelled file dialog returns false without a message, so callers cannot tell it from a
  // failed write by the result alone.
  if (path.isEmpty()) return false;
  // Only a name with no suffix is extended: "list" becomes "list.csv", while "list.txt" is kept.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  if (const xbase::Status s = writeCsv(model, path); !s.ok()) {
    interaction().messageBox(QStringLiteral("The file %1 could not be written: %2")
                                 .arg(QDir::toNativeSeparators(path), messageOf(s)),
                             MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Save as CSV"));
    return false;
  }
  showStatus(QStringLiteral("Saved %1").arg(QDir::toNativeSeparators(path)), 2);
  return true;
}

// ---- Reading ------------------------------------------------------------------------

namespace {

QChar guessSeparator(const QString& text) {
  // Counted outside quotes, over the first record (the heading line).
  std::array<int, 3> n{0, 0, 0};
  const QChar seps[] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
  bool quoted = false;
  for (const QChar c : text) {
    // A doubled quote flips the flag twice, so it needs no case of its own here.
    if (c == QLatin1Char('"')) quoted = !quoted;
    else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r'))) break;
    else if (!quoted)
      for (int i = 0; i < 3; ++i)
        if (c == seps[i]) ++n[std::size_t(i)];
  }
  int best = 0;
  // The strict comparison lets the earlier entry win a tie: "a;b,c" counts one comma and one
  // semicolon and gives comma, as does a heading line with no separator at all.
  for (int i = 1; i < 3; ++i)
    if (n[std::size_t(i)] > n[std::size_t(best)]) best = i;
  return seps[best];
}

}  // namespace

xbase::Status parseCsv(const QByteArray& bytes, CsvFile* out) {
  *out = CsvFile{};
  QByteArrayView view(bytes);
  // The mark is cut off before either decoding, so that it cannot become part of the first
  // heading.
  if (view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
  QString text;
  {
    // Stateless makes a sequence cut short at the end of the data count as an error. The bytes are
    // converted by the assignment to text, so hasError means something only after it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(view);
    if (utf8.hasError()) {
      // Not UTF-8: the other encoding spreadsheets on Windows write.
      text = fromDbf(std::string(view.data(), std::size_t(view.size())));
      out->encoding = CsvEncoding::Windows1252;
    }
  }
  if (text.trimmed().isEmpty()) return failure(xbase::Err::EndOfFile, QStringLiteral("The file is empty."));
  out->separator = guessSeparator(text);
  const QChar sep = out->separator;
  QStringList record;
  QString field;
  // quoted says the scan is inside quotes now; wasQuoted says that some field of the current
  // record opened with one, which tells a line holding only "" from a blank line.
  bool quoted = false, wasQuoted = false;
  int line = 1, recordLine = 1, quoteLine = 0;
  auto endRecord = [&] {
    record << field;
    field.clear();
    // A line holding nothing at all is no record.
    if (!(record.size() == 1 && record[0].isEmpty() && !wasQuoted)) {
      // The first record that is not blank becomes the headings. Later ones go to rows and lines
      // together, so lines[i] is the line on which rows[i] starts.
      if (out->headings.isEmpty() && out->rows.empty()) out->headings = record;
      else {
        out->rows.push_back(record);
        out->lines.push_back(recordLine);
      }
    }
    record.clear();
    wasQuoted = false;
  };
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
          field += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        // Only the line feed is counted, so a CR LF inside quotes counts once. The break itself
        // stays in the field as it was read.
        if (c == QLatin1Char('\n')) ++line;
        field += c;
      }
      continue;
    }
    // A quote opens a quoted field only at its start; in 5" pipe it is an ordinary character. Text
    // after a closing quote is appended to the field, so "ab"c reads as abc.
    if (c == QLatin1Char('"') && field.isEmpty()) {
      quoted = wasQuoted = true;
      quoteLine = line;
    } else if (c == sep) {
      record << field;
      field.clear();
    } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
      endRecord();
      recordLine = ++line;
    } else {
      field += c;
    }
  }
  if (quoted)
    return failure(xbase::Err::BadExpression, QStringLiteral("A quote opened on line %1 is never closed.").arg(quoteLine));
  // A last line without a line end is still pending here; after a final line end both are empty
  // and no extra row is added.
  if (!field.isEmpty() || !record.isEmpty()) endRecord();
  for (QString& h : out->headings) h = h.trimmed();
  return {};
}

xbase::Status readCsv(const QString& path, CsvFile* out) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return failure(xbase::Err::IOError, f.errorString());
  const QByteArray bytes = f.readAll();
  // readAll returns what it got without telling of a failure, so the error state is tested before
  // the bytes are parsed.
  if (f.error() != QFileDevice::NoError) return failure(xbase::Err::IOError, f.errorString());
  return parseCsv(bytes, out);
}

}  // namespace lumivel::search
