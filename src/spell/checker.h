// The spell checker: finds the suspect words of a text and walks the user
// through them in the correction dialog "Vantora Spell Checker".
//
// Words are runs of letters (accented ones and other scripts included) with
// inner apostrophes ("don't", "owner's", also the typographic ’); a hyphen
// separates two words ("hand-painted" is checked as "hand" and "painted");
// a run holding a digit ("1850s", "19th", "A12") is not checked.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumivel::spell {

class Dictionary;

struct Word {
  int start = 0;   // index in the text
  int length = 0;
  QString word;    // the word as it stands in the text
};

// The first word of `text` that starts at or after `from`.
std::optional<Word> nextWord(const QString& text, int from);

enum class SuspectKind { NotInDictionary, RepeatedWord, UnknownCapitalization };
// "Not in Dictionary", "Repeated Word", "Unknown capitalization".
QString kindText(SuspectKind kind);

struct Suspect {
  Word word;
  SuspectKind kind = SuspectKind::NotInDictionary;
};

// Finds suspects one at a time, so the first is shown without checking the
// rest of the text.
class Checker {
 public:
  explicit Checker(Dictionary& dictionary);

  // The first suspect at or after `from`, skipping words the user chose to
  // ignore for the whole check.
  std::optional<Suspect> next(const QString& text, int from);
  void ignoreAll(const QString& word) { ignored_.insert(word); }

 private:
  Dictionary& dictionary_;
  QSet<QString> ignored_;
};

// What the user chose in the correction dialog.
enum class Choice { Ignore, IgnoreAll, Change, ChangeAll, Add, ExitAndSave, Cancel };

// The check call. Walks `*text`, showing the modal correction dialog for
// each suspect word (through the interaction service). Returns true when
// the corrected text is to be stored, and leaves it in *text; false when
// the user cancelled, with *text as it was. `title` is unused by the dialog
// and kept for callers that pass a heading; `interactive` false checks
// without asking and returns whether the text has no suspect.
bool checkText(const QString& title, QString* text, bool interactive = true);

// The word the user added last in a correction dialog ("" when none): the
// removal screen starts with it when opened from the dialog.
QString lastAddedWord();

}  // namespace lumivel::spell
