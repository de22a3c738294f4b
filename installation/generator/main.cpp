// Builds the installation folder from the readable sources of the repository:
// the template tables (installation/source/*.txt), the dictionary tables from
// a word list, the Sample collection's pictures and the program's artwork.
//
//   lumivel_installgen --source DIR --pictures DIR --words FILE --out DIR
//   lumivel_installgen --pictures DIR --icons DIR   (the desktop icons only)
//
// Nothing binary is kept in the repository; every file here is made afresh.
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "artwork.h"
#include "data/schema.h"
#include "drawings.h"
#include "records.h"
#include "xbase/table.h"

namespace {

using lumivel::data::schema;
using xbase::FieldType;

[[noreturn]] void die(const QString& why) {
  std::fprintf(stderr, "lumivel_installgen: %s\n", qPrintable(why));
  std::exit(1);
}

void check(const xbase::Status& s, const QString& what) {
  if (!s.ok()) die(what + ": " + QString::fromStdString(s.toString()));
}

bool parseBool(const QString& v) {
  const QString l = v.toLower();
  return l == "true" || l == "yes" || l == "t" || l == "y" || l == ".t.";
}

xbase::Value parseValue(const xbase::FieldDef& f, const QString& text, const QString& where) {
  bool ok = true;
  switch (f.type) {
    case FieldType::Character:
      if (text.toLatin1().size() > f.length)
        die(where + ": value of " + QString::fromStdString(f.name) + " is longer than " +
            QString::number(f.length));
      return text.toStdString();
    case FieldType::Memo:
      return text.toStdString();
    case FieldType::Numeric:
    case FieldType::Float: {
      double d = text.toDouble(&ok);
      if (!ok) die(where + ": not a number: " + text);
      return d;
    }
    case FieldType::Currency: {
      double d = text.toDouble(&ok);
      if (!ok) die(where + ": not an amount: " + text);
      return xbase::Currency::fromDouble(d);
    }
    case FieldType::Integer: {
      int i = text.toInt(&ok);
      if (!ok) die(where + ": not an integer: " + text);
      return std::int32_t(i);
    }
    case FieldType::Logical:
      return parseBool(text);
    case FieldType::Date: {
      const QStringList p = text.split('-');
      if (p.size() != 3) die(where + ": dates are written YYYY-MM-DD: " + text);
      return xbase::Date::fromYmd(p[0].toInt(), p[1].toInt(), p[2].toInt());
    }
    case FieldType::DateTime:
      die(where + ": date-time values are not used in the sources");
  }
  return std::monostate{};
}

QString folderFor(const gen::Block& b, const QString& out) {
  if (b.folder == "sample") return out + "/sample";
  if (b.folder == "shared" || b.folder == "default") return out + "/default";
  die(b.origin + ": unknown folder " + b.folder);
}

void writeRecord(const gen::Block& b, const QString& folder) {
  const auto* s = schema(b.table.toStdString());
  if (!s) die(b.origin + ": no table named " + b.table);
  std::unique_ptr<xbase::Table> t;
  check(xbase::Table::open((folder + "/" + b.table + ".dbf").toStdString(),
                           xbase::OpenMode::Exclusive, &t),
        b.origin);
  check(t->appendBlank(), b.origin);
  for (const auto& [name, value] : b.fields) {
    const auto* f = s->field(name.toStdString());
    if (!f) die(b.origin + ": table " + b.table + " has no field " + name);
    if (value.isEmpty()) continue;
    check(t->replace(f->name, parseValue(*f, value, b.origin)), b.origin + " " + name);
  }
  check(t->flush(), b.origin);
}

// A real English word list split by length into the three dictionary tables.
void writeDictionary(const QString& wordsFile, const QString& folder) {
  QFile f(wordsFile);
  if (!f.open(QIODevice::ReadOnly)) die(wordsFile + ": cannot be read");
  QStringList words;
  QSet<QString> seen;
  while (!f.atEnd()) {
    const QString w = QString::fromUtf8(f.readLine()).trimmed();
    if (w.isEmpty() || w.size() > lumivel::data::kWords3Width) continue;
    // The tables hold plain ASCII words; accented entries of the list are left out.
    if (!std::all_of(w.begin(), w.end(), [](QChar c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'';
        }))
      continue;
    if (!seen.contains(w)) {
      seen.insert(w);
      words.append(w);
    }
  }
  if (words.size() < 1000) die(wordsFile + ": holds too few words for a dictionary");
  std::sort(words.begin(), words.end());

  std::unique_ptr<xbase::Table> t[3];
  for (int i = 0; i < 3; ++i)
    check(xbase::Table::open((folder + "/words" + QString::number(i + 1) + ".dbf").toStdString(),
                             xbase::OpenMode::Exclusive, &t[i]),
          "words" + QString::number(i + 1));
  for (const QString& w : words) {
    const int i = w.size() <= lumivel::data::kWords1Width   ? 0
                  : w.size() <= lumivel::data::kWords2Width ? 1
                                                            : 2;
    check(t[i]->appendBlank(), "dictionary");
    check(t[i]->replace("word", w.toStdString()), "dictionary " + w);
  }
  for (auto& x : t) check(x->flush(), "dictionary");
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QCommandLineParser cl;
  cl.addOption({"source", "record sources", "dir"});
  cl.addOption({"pictures", "SVG artwork", "dir"});
  cl.addOption({"words", "word list", "file"});
  cl.addOption({"out", "installation folder to fill", "dir"});
  cl.addOption({"icons", "icon theme folder to fill with the program icon (hicolor sizes)", "dir"});
  cl.process(app);
  const QString source = cl.value("source"), pictures = cl.value("pictures"),
                words = cl.value("words"), out = cl.value("out");
  if (cl.isSet("icons")) {
    QString error;
    if (pictures.isEmpty() || !gen::renderIcons(pictures, cl.value("icons"), &error))
      die(error.isEmpty() ? QStringLiteral("usage: --pictures DIR --icons DIR") : error);
    return 0;
  }
  if (source.isEmpty() || pictures.isEmpty() || words.isEmpty() || out.isEmpty())
    die("usage: --source DIR --pictures DIR --words FILE --out DIR");

  for (const char* sub : {"default", "sample"}) {
    QDir d(out + "/" + sub);
    if (d.exists()) d.removeRecursively();
    if (!QDir().mkpath(d.path())) die(d.path() + ": cannot be made");
  }

  // Empty tables: the template collection with every seeded shared table,
  // and the Sample collection's own three.
  for (const auto& name : lumivel::data::seededSharedTables())
    check(lumivel::data::createTable(name, (out + "/default").toStdString()), "create " + QString::fromStdString(name));
  for (const auto& name : lumivel::data::collectionTables()) {
    check(lumivel::data::createTable(name, (out + "/default").toStdString()), "create default " + QString::fromStdString(name));
    check(lumivel::data::createTable(name, (out + "/sample").toStdString()), "create sample " + QString::fromStdString(name));
  }

  QList<gen::Block> blocks;
  QDir src(source);
  for (const QString& file : src.entryList({"*.txt"}, QDir::Files, QDir::Name)) {
    QString error;
    if (!gen::readBlocks(src.filePath(file), &blocks, &error)) die(error);
  }
  for (const gen::Block& b : blocks) writeRecord(b, folderFor(b, out));

  writeDictionary(words, out + "/default");

  for (const gen::Block& b : blocks)
    for (const QString& p : b.pictures) {
      QString error;
      if (!gen::drawSamplePicture(p, folderFor(b, out), &error)) die(b.origin + ": " + error);
    }

  QString error;
  if (!gen::renderArtwork(pictures, out, &error)) die(error);
  return 0;
}
