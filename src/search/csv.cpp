/*
 * Turns a table model into CSV text and puts it on disk. saveModelAsCsv() settles the path with
 * the user and hands it to writeCsv(), which joins quoted fields into records, gathers them in a
 * UTF-8 buffer and flushes that to a QSaveFile. A write failure comes back as false with a reason,
 * which the outer call shows in a message box.
 */
#include "search/csv.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QSaveFile>

#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/status.h"

namespace lumivel::search {

QString csvField(const QString& value) {
  if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
      !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
    return value;
  // Inner quotes are doubled before the outer pair goes on; the other order would double the outer
  // pair too. The value say "hi" becomes "say ""hi""" in the file.
  QString v = value;
  v.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + v + QLatin1Char('"');
}

QString csvRecord(const QStringList& fields) {
  QStringList out;
  out.reserve(fields.size());
  for (const QString& f : fields) out << csvField(f);
  return out.join(QLatin1Char(','));
}

bool writeCsv(const QAbstractItemModel& model, const QString& path, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  const int columns = model.columnCount();
  QStringList fields;
  for (int c = 0; c < columns; ++c) fields << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  QByteArray out("\xEF\xBB\xBF");
  out += csvRecord(fields).toUtf8() + "\r\n";
  for (int r = 0; r < model.rowCount(); ++r) {
    fields.clear();
    for (int c = 0; c < columns; ++c) {
      const QModelIndex i = model.index(r, c);
      QVariant v = model.data(i, kCsvRole);
      // A model that does not answer kCsvRole gives an invalid value, and its shown text is taken
      // instead. An empty string is still valid, so it stays an empty field.
      if (!v.isValid()) v = model.data(i, Qt::DisplayRole);
      fields << v.toString();
    }
    out += csvRecord(fields).toUtf8() + "\r\n";
    // The buffer is written out once it passes 1 MiB (1,048,576 bytes), so a long grid is not held
    // in memory as a whole.
    if (out.size() > (1 << 20)) {
      if (file.write(out) != out.size()) break;
      out.clear();
    }
  }
  if (!out.isEmpty() && file.write(out) != out.size()) {
    if (error) *error = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (file.error() != QFileDevice::NoError || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

bool saveModelAsCsv(const QAbstractItemModel& model, const QString& defaultName) {
  FileRequest request;
  request.mode = FileMode::Save;
  request.title = QStringLiteral("Save as CSV");
  request.startFolder = knownFolder(KnownFolder::Documents);
  request.defaultName = defaultName;
  request.filters = {QStringLiteral("CSV files (*.csv)"), QStringLiteral("All files (*)")};
  QString path = interaction().chooseFile(request);
  // An empty path ends quietly: nothing is written and no message appears.
  if (path.isEmpty()) return false;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  QString error;
  if (!writeCsv(model, path, &error)) {
    interaction().messageBox(QStringLiteral("The file %1 could not be written: %2")
                                 .arg(QDir::toNativeSeparators(path), error),
                             MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Save as CSV"));
    return false;
  }
  showStatus(QStringLiteral("Saved %1").arg(QDir::toNativeSeparators(path)), 2);
  return true;
}

}  // namespace lumivel::search
