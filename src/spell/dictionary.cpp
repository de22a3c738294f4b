#include "spell/dictionary.h"

#include <hunspell/hunspell.hxx>

#include <QDir>
#include <QFileInfo>
#include <array>

#include "data/collection.h"
#include "data/schema.h"
#include "data/tables.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel::spell {

namespace {

constexpr int kWidths[3] = {data::kWords1Width, data::kWords2Width, data::kWords3Width};

// The work areas the screens use (a test may put its own in place).

// Where Hunspell's dictionaries live; LUMIVEL_HUNSPELL_DIR overrides it.
QString hunspellFolder() {
  const QString env = qEnvironmentVariable("LUMIVEL_HUNSPELL_DIR");
  return env.isEmpty() ? QStringLiteral("/usr/share/hunspell") : env;
}

QString capitalized(const QString& w) { return w.isEmpty() ? w : w.left(1).toUpper() + w.mid(1).toLower(); }
bool isCapitalized(const QString& w) { return !w.isEmpty() && w == capitalized(w); }
bool isAllUpper(const QString& w) { return w == w.toUpper() && w != w.toLower(); }

}  // namespace

int tableForLength(int length) { return length <= 8 ? 1 : length <= 12 ? 2 : 3; }
QString tableAlias(int table) { return QStringLiteral("words%1").arg(table); }
int maxWordLength() { return data::kWords3Width; }
QString storedForm(const QString& word) { return word.left(kWidths[tableForLength(int(word.size())) - 1]); }

struct Dictionary::Impl {
  std::unique_ptr<Hunspell> hunspell;
  bool hunspellTried = false;
  std::array<bool, 3> damaged{false, false, false};
  bool noticeShown = false;
};

Dictionary& Dictionary::instance() {
  static Dictionary d;
  return d;
}

Dictionary::Dictionary() : d_(std::make_unique<Impl>()) {}
Dictionary::~Dictionary() = default;

void Dictionary::reset() {
  for (int n = 1; n <= 3; ++n) data::closeArea(tableAlias(n).toStdString());
  d_->damaged = {false, false, false};
  d_->noticeShown = false;
}

bool Dictionary::hasBaseDictionary() const {
  if (!d_->hunspellTried) {
    d_->hunspellTried = true;
    const QDir dir(hunspellFolder());
    const QString aff = dir.filePath(QStringLiteral("en_US.aff"));
    const QString dic = dir.filePath(QStringLiteral("en_US.dic"));
    if (QFileInfo::exists(aff) && QFileInfo::exists(dic))
      d_->hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
  }
  return d_->hunspell != nullptr;
}

void Dictionary::markDamaged(int n, const QString& why) {
  d_->damaged[size_t(n - 1)] = true;
  data::closeArea(tableAlias(n).toStdString());
  if (d_->noticeShown) return;
  d_->noticeShown = true;
  showStatus(QStringLiteral("The spell check dictionary %1 cannot be used (%2): words are checked "
                            "against the standard dictionary only")
                 .arg(tableAlias(n), why),
             4);
}

xbase::Table* Dictionary::table(int n) {
  if (n < 1 || n > 3 || d_->damaged[size_t(n - 1)]) return nullptr;
  const std::string alias = tableAlias(n).toStdString();
  if (xbase::Table* t = data::area(alias)) return t;
  // Every workstation of a data folder shares these tables: always opened shared.
  const QString path = data::sharedTablePath(tableAlias(n));
  // The work area the user had stays selected.
  xbase::Status s = data::openBeside(path, xbase::OpenMode::Shared, alias);
  if (s.ok()) s = data::area(alias)->setOrder("TEXT");
  if (!s.ok()) {
    markDamaged(n, QString::fromStdString(s.message()));
    return nullptr;
  }
  return data::area(alias);
}

xbase::Table* Dictionary::findExact(const QString& word) {
  if (word.isEmpty() || !data::storable(word)) return nullptr;
  const QString stored = storedForm(word);
  const int n = tableForLength(int(word.size()));
  xbase::Table* t = table(n);
  if (!t) return nullptr;
  std::string key = data::toTableText(stored);
  key.resize(size_t(kWidths[n - 1]), ' ');  // a shorter key would be a prefix seek
  if (t->seek(xbase::Value(key))) return t;
  if (!t->lastError().ok() && !t->lastError().is(xbase::Err::EndOfFile))
    markDamaged(n, QString::fromStdString(t->lastError().message()));
  return nullptr;
}

bool Dictionary::ownerHas(const QString& word) { return findExact(word) != nullptr; }

Verdict Dictionary::check(const QString& word) {
  if (word.isEmpty()) return Verdict::Known;
  // The owner's words: as typed, or in lower case for a capitalised or upper
  // case word, or capitalised for an upper-case one.
  if (ownerHas(word)) return Verdict::Known;
  const QString lower = word.toLower();
  if ((isCapitalized(word) || isAllUpper(word)) && ownerHas(lower)) return Verdict::Known;
  if (isAllUpper(word) && ownerHas(capitalized(word))) return Verdict::Known;
  bool otherCase = (lower != word && ownerHas(lower)) ||
                   (capitalized(word) != word && ownerHas(capitalized(word))) ||
                   (word.toUpper() != word && ownerHas(word.toUpper()));
  if (hasBaseDictionary()) {
    // Hunspell applies the same capitalisation rules itself.
    if (d_->hunspell->spell(word.toStdString())) return Verdict::Known;
    if (!otherCase)
      otherCase = d_->hunspell->spell(lower.toStdString()) || d_->hunspell->spell(capitalized(word).toStdString());
  }
  return otherCase ? Verdict::BadCapitalization : Verdict::Unknown;
}

QStringList Dictionary::suggest(const QString& word, int max) {
  QStringList out;
  if (!hasBaseDictionary()) return out;
  for (const std::string& s : d_->hunspell->suggest(word.toStdString())) {
    out << QString::fromStdString(s);
    if (out.size() >= max) break;
  }
  return out;
}

AddResult Dictionary::add(const QString& word) {
  if (word.isEmpty() || !data::storable(word)) return AddResult::Unavailable;
  const int n = tableForLength(int(word.size()));
  xbase::Table* t = table(n);
  if (!t) return AddResult::Unavailable;
  data::TableEdit edit(tableAlias(n).toStdString());
  if (!edit.status().ok()) return AddResult::LockFailed;
  // Another workstation may have added it while we looked (the edit lets
  // the lock go: nothing was changed).
  if (findExact(word)) return AddResult::AlreadyThere;
  t = table(n);  // none when the look found the table damaged and closed it
  if (!t) return AddResult::Unavailable;
  const std::string blank = std::string(size_t(kWidths[n - 1]), ' ');
  xbase::Status s;
  if (!t->seek(xbase::Value(blank))) {
    s = t->lastError().ok() || t->lastError().is(xbase::Err::EndOfFile) ? edit.append() : t->lastError();
  }
  if (s.ok()) s = edit.setText("word", storedForm(word));
  if (s.ok()) s = edit.commit();
  if (!s.ok()) {
    markDamaged(n, QString::fromStdString(s.message()));
    return AddResult::Unavailable;
  }
  return AddResult::Added;
}

}  // namespace lumivel::spell
