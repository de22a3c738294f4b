/*
 * Walks through a text word by word and lets the user settle each suspect word in a dialog.
 * nextWord() cuts out the words, Checker::next() tests each for repetition and then against the
 * dictionary, and checkText() loops over the suspects and applies the choices. It edits a working
 * copy, and a position moves past each settled word so that replacements are not checked
 * themselves. The caller's text changes only when the check finishes or the user exits with
 * saving.
 */
#include "spell/checker.h"

#include <QHash>

#include "platform/interaction.h"
#include "spell/dictionary.h"
#include "spell/spelldialog.h"
#include "spell/undoadd.h"

namespace lumivel::spell {

namespace {

QString g_lastAdded;

bool isApostrophe(QChar c) { return c == u'\'' || c == u'\u2019'; }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c.isMark(); }

// The word that ends right before `from`, separated from it by blanks only
// (a repeated word must follow its twin directly).
QString wordBefore(const QString& text, int from) {
  int i = from - 1;
  int blanks = 0;
  while (i >= 0 && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r')) {
    --i;
    ++blanks;
  }
  // No blank before the word means there is nothing to compare. In "the, the" the scan stops at
  // the comma and the result is empty as well, so that is no repetition.
  if (blanks == 0) return {};
  const int end = i + 1;
  while (i >= 0 && (isWordChar(text[i]) || (isApostrophe(text[i]) && i > 0 && isWordChar(text[i - 1])))) --i;
  return text.mid(i + 1, end - i - 1);
}

}  // namespace

std::optional<Word> nextWord(const QString& text, int from) {
  const int n = int(text.size());
  int i = std::max(0, from);
  // Start inside a word only at its beginning.
  if (i > 0 && i < n && isWordChar(text[i]) && isWordChar(text[i - 1]))
    while (i < n && isWordChar(text[i])) ++i;
  while (i < n) {
    while (i < n && !isWordChar(text[i])) ++i;
    if (i >= n) break;
    const int start = i;
    bool digit = false;
    while (i < n) {
      if (isWordChar(text[i])) {
        if (text[i].isDigit()) digit = true;
        // An apostrophe belongs to the word only between a word character and a letter: "don't" is
        // one word, while "dogs'" ends before its apostrophe.
        ++i;
      } else if (isApostrophe(text[i]) && i + 1 < n && text[i + 1].isLetter() && i > start) {
        ++i;
      } else {
        break;
      }
    }
    // Words containing a digit, such as "A4", are passed over and the search goes on behind them.
    if (!digit) return Word{start, i - start, text.mid(start, i - start)};
  }
  return std::nullopt;
}

QString kindText(SuspectKind kind) {
  switch (kind) {
    case SuspectKind::NotInDictionary: return QStringLiteral("Not in Dictionary");
    case SuspectKind::RepeatedWord: return QStringLiteral("Repeated Word");
    case SuspectKind::UnknownCapitalization: return QStringLiteral("Unknown capitalization");
  }
  return {};
}

Checker::Checker(Dictionary& dictionary) : dictionary_(dictionary) {}

std::optional<Suspect> Checker::next(const QString& text, int from) {
  for (std::optional<Word> w = nextWord(text, from); w; w = nextWord(text, w->start + w->length)) {
    // Typographic apostrophes are looked up as plain ones.
    QString lookup = w->word;
    lookup.replace(u'\u2019', u'\'');
    // Repetition is tested before the ignore list and the dictionary, so a correctly spelled or
    // ignored word is still reported when doubled. Its ignore key carries a \x01 prefix, which no
    // word can contain, and is lower case; ignoring "the the" therefore leaves the spelling
    // entries alone.
    const QString before = wordBefore(text, w->start);
    if (!before.isEmpty() && before.compare(w->word, Qt::CaseInsensitive) == 0 &&
        !ignored_.contains(QStringLiteral("\x01") + w->word.toLower()))
      return Suspect{*w, SuspectKind::RepeatedWord};
    if (ignored_.contains(w->word)) continue;
    switch (dictionary_.check(lookup)) {
      case Verdict::Known: break;
      case Verdict::Unknown: return Suspect{*w, SuspectKind::NotInDictionary};
      case Verdict::BadCapitalization: return Suspect{*w, SuspectKind::UnknownCapitalization};
    }
  }
  return std::nullopt;
}

QString lastAddedWord() { return g_lastAdded; }

bool checkText(const QString& /*title*/, QString* text, bool interactive) {
  Dictionary& dictionary = Dictionary::instance();
  Checker checker(dictionary);
  g_lastAdded.clear();  // "Undo add" offers the word added in this check
  QString work = *text;
  QHash<QString, QString> changeAll;
  int pos = 0;
  while (std::optional<Suspect> s = checker.next(work, pos)) {
    // Without interaction the first suspect decides the result, and no dialog opens.
    if (!interactive) return false;
    const Word& w = s->word;
    // Earlier "change all" choices apply without asking, matched by exact case. A repetition still
    // asks, since its spelling is not what is in question.
    if (s->kind != SuspectKind::RepeatedWord && changeAll.contains(w.word)) {
      const QString to = changeAll.value(w.word);
      work.replace(w.start, w.length, to);
      pos = w.start + int(to.size());
      continue;
    }
    SpellDialog dialog(*s, work, s->kind == SuspectKind::RepeatedWord ? QStringList{} : dictionary.suggest(w.word));
    interaction().runModal(&dialog);
    // A dialog closed without being accepted counts as Cancel, which drops the changes made so
    // far.
    const Choice choice = dialog.result() == QDialog::Accepted ? dialog.choice() : Choice::Cancel;
    switch (choice) {
      case Choice::Cancel:
        return false;
      case Choice::ExitAndSave:
        *text = work;
        return true;
      case Choice::Ignore:
        pos = w.start + w.length;
        break;
      case Choice::IgnoreAll:
        checker.ignoreAll(s->kind == SuspectKind::RepeatedWord ? QStringLiteral("\x01") + w.word.toLower()
                                                                : w.word);
        pos = w.start + w.length;
        break;
      case Choice::ChangeAll:
      case Choice::Change: {
        QString to = dialog.replacement();
        int start = w.start;
        int length = w.length;
        // In "the the cat" the second word starts at 4 with length 3; taking the blank along gives
        // start 3 and length 4, leaving "the cat".
        if (to.isEmpty()) {
          // Deleting a word takes the blanks before it along.
          while (start > 0 && work[start - 1] == u' ') {
            --start;
            ++length;
          }
        } else if (choice == Choice::ChangeAll && s->kind != SuspectKind::RepeatedWord) {
          changeAll.insert(w.word, to);
        }
        work.replace(start, length, to);
        pos = start + int(to.size());
        break;
      }
      case Choice::Add:
        switch (dictionary.add(w.word)) {
          case AddResult::Added:
          case AddResult::AlreadyThere:
            g_lastAdded = w.word;
            break;
          case AddResult::LockFailed:
            interaction().messageBox(QStringLiteral("Unable to lock the dictionary file needed to add this word!"),
                                     MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Vantora Spell Checker"));
            break;
          case AddResult::Unavailable:
            interaction().messageBox(
                QStringLiteral("The word %1 could not be added: the dictionary cannot be written.").arg(w.word),
                MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Vantora Spell Checker"));
            break;
        }
        // Applies whatever the outcome of adding, so a word that could not be added is not asked
        // about again in this check.
        checker.ignoreAll(w.word);
        pos = w.start + w.length;
        break;
    }
  }
  *text = work;
  return true;
}

}  // namespace lumivel::spell
