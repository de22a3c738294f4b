// Spell checking a long description: time to the first suspect word and to
// walk the whole text, with the owner's tables filled from the system word
// list (as the installation seeds them). Prints "name seconds" lines.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "data/collection.h"
#include "data/schema.h"
#include "data/tables.h"
#include "platform/globals.h"
#include "spell/checker.h"
#include "spell/dictionary.h"
#include "xbase/table.h"

using namespace lumivel;

// Fills the three word tables in a temporary data folder, builds a text with a known share of
// unknown words, and walks it with the checker from one suspect to the next.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int words = argc > 1 ? std::atoi(argv[1]) : 5000;
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("sharedfiles");
  // Set before anything asks for a shared table, since the paths and the dictionary depend on it.
  globals()._datafolder = dir.path();
  QStringList list;
  QFile f("/usr/share/dict/american-english");
  if (f.open(QIODevice::ReadOnly))
    for (const QByteArray& l : f.readAll().split('\n'))
      if (!l.isEmpty() && !l.contains('\'')) list << QString::fromUtf8(l);
  std::unique_ptr<xbase::Table> tables[3];
  for (int n = 1; n <= 3; ++n) {
    if (!data::createTable(spell::tableAlias(n).toStdString(), dir.filePath("sharedfiles").toStdString()).ok()) return 1;
    if (!xbase::Table::open(data::sharedTablePath(spell::tableAlias(n)).toStdString(), xbase::OpenMode::Exclusive,
                            &tables[n - 1]).ok())
      return 1;
  }
  for (const QString& w : list) {
    // Table numbers start at 1 and the array at 0, hence the minus one.
    xbase::Table& t = *tables[spell::tableForLength(int(w.size())) - 1];
    if (!t.appendBlank().ok() || !t.replace("word", xbase::Value(data::toTableText(w))).ok()) return 1;
  }
  for (auto& t : tables)
    if (!t->flush().ok()) return 1;
  // The tables are open exclusively and have to be closed before the dictionary uses them.
  for (auto& t : tables) t.reset();

  // Ordinary words with a made-up one every 50.
  QString text;
  // With 5,000 words this puts in 100 made-up ones, the first at i = 49, "zorbleqxx".
  for (int i = 0; i < words; ++i) {
    text += (i % 50 == 49) ? QStringLiteral("zorbleq%1x").arg(QChar(u'a' + i % 26)) : list.at((i * 7919) % list.size());
    text += i % 12 == 11 ? QStringLiteral(". ") : QStringLiteral(" ");
  }
  QElapsedTimer t;
  t.start();
  // Built after the clock starts, so getting the dictionary ready counts towards the first
  // suspect.
  spell::Checker checker(spell::Dictionary::instance());
  auto s = checker.next(text, 0);
  std::printf("spell_first_suspect_%dwords %.4f\n", words, t.elapsed() / 1000.0);
  int suspects = 0;
  while (s) {
    ++suspects;
    // Goes on right behind the last suspect, so the walk moves forward.
    s = checker.next(text, s->word.start + s->word.length);
  }
  // The clock was not restarted, so this time includes the first suspect.
  std::printf("spell_walk_%dwords %.4f\n", words, t.elapsed() / 1000.0);
  std::printf("spell_suspects_%dwords %d\n", words, suspects);
  return 0;
}
