// The dictionaries the spell checker consults.
//
// The owner's words live in three shared tables of the data folder's
// sharedfiles, chosen by the word's length: words1 (up to 8 characters),
// words2 (9 to 12) and words3 (13 and more, cut to the field's 30). Each
// has the tag TEXT on `word`; every look-up seeks it. A removed word is a
// record whose `word` is blank, reused by the next word added to that table.
//
// The base language (and every suggestion) comes from Hunspell's en_US
// dictionary. A word is known when either knows it. When a word table is
// missing or damaged, checking goes on with Hunspell alone after one notice,
// and nothing is ever written to that table.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace xbase {
class Table;
}

namespace lumivel::spell {

// 1, 2 or 3: the table a word of `length` characters belongs in.
int tableForLength(int length);
// "words1", "words2", "words3".
QString tableAlias(int table);
// The longest word the dictionary stores (the width of words3.word).
int maxWordLength();
// The word as its table stores it: cut to the table's width.
QString storedForm(const QString& word);

enum class Verdict { Known, Unknown, BadCapitalization };

enum class AddResult {
  Added,
  AlreadyThere,
  LockFailed,    // "Unable to lock the dictionary file needed to add this word!"
  Unavailable,   // table missing or damaged, or the word cannot be stored
};

class Dictionary {
 public:
  // The program's dictionary; opens its tables and Hunspell on first use.
  static Dictionary& instance();

  Dictionary();
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  Verdict check(const QString& word);
  QStringList suggest(const QString& word, int max = 8);
  AddResult add(const QString& word);

  // Looks up exactly `word` (cut to its table's width) in its table. On a
  // hit returns the table, positioned on the record. nullptr when absent or
  // when the table cannot be used.
  xbase::Table* findExact(const QString& word);
  // The owner's table for words of that length, opened when needed; nullptr
  // when it is missing or damaged (after the one notice).
  xbase::Table* table(int n);

  bool hasBaseDictionary() const;
  // Forgets every open handle and the damage seen (tests; a new data folder).
  void reset();

 private:
  bool ownerHas(const QString& word);
  void markDamaged(int n, const QString& why);
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace lumivel::spell
