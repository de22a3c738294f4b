#include "records.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace gen {

bool readBlocks(const QString& path, QList<Block>* blocks, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *error = path + ": cannot be read";
    return false;
  }
  QTextStream in(&f);
  in.setEncoding(QStringConverter::Utf8);
  const QString name = QFileInfo(path).fileName();
  static const QRegularExpression header(R"(^\[(\w+)/(\w+)\]\s*$)");
  static const QRegularExpression assign(R"(^(\w+)\s*=\s?(.*)$)");

  Block* current = nullptr;
  QString* lastValue = nullptr;
  int lineNo = 0;
  while (!in.atEnd()) {
    const QString raw = in.readLine();
    ++lineNo;
    const QString where = name + ":" + QString::number(lineNo);
    if (!raw.isEmpty() && raw.front().isSpace()) {
      if (!lastValue) {
        if (raw.trimmed().isEmpty()) continue;
        *error = where + ": continuation line without a field above it";
        return false;
      }
      // Lines flow into one paragraph; a line of blanks only starts a new one.
      const QString text = raw.trimmed();
      if (text.isEmpty())
        lastValue->append(QStringLiteral("\n\n"));
      else if (lastValue->isEmpty() || lastValue->endsWith('\n'))
        lastValue->append(text);
      else
        lastValue->append(' ' + text);
      continue;
    }
    lastValue = nullptr;
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (auto m = header.match(line); m.hasMatch()) {
      blocks->append(Block{m.captured(1).toLower(), m.captured(2).toLower(), {}, {}, where});
      current = &blocks->last();
      continue;
    }
    auto m = assign.match(line);
    if (!m.hasMatch() || !current) {
      *error = where + ": expected \"[folder/table]\" or \"field = value\"";
      return false;
    }
    const QString field = m.captured(1).toLower();
    if (field == "picture") {
      current->pictures.append(m.captured(2).trimmed());
      continue;
    }
    current->fields.append({field, m.captured(2).trimmed()});
    lastValue = &current->fields.last().second;
  }
  // Trailing empty lines of a value are layout, not text.
  for (Block& b : *blocks)
    for (auto& fv : b.fields)
      while (fv.second.endsWith('\n')) fv.second.chop(1);
  return true;
}

}  // namespace gen
