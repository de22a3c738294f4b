/*
 * Holds the program's shared variables and gives access to them by name. A name is looked up among
 * the real fields first and in `vars` last, so code that uses a field directly and code that uses
 * its name see the same value. expandPlaceholders builds on that lookup to fill variables into
 * texts.
 */
#include "platform/globals.h"

#include <QRegularExpression>

namespace lumivel {

namespace {

// The named fields of Globals, for value()/setValue() by name.
struct Field {
  const char* name;
  // A pointer to member, so one table serves both reading and writing on whichever Globals object
  // is at hand.
  QString Globals::*text;
};
constexpr Field kTextFields[] = {
    {"_datafolder", &Globals::_datafolder}, {"_datatop", &Globals::_datatop},
    {"_picturesfolder", &Globals::_picturesfolder}, {"global", &Globals::global},
    {"_p1", &Globals::_p1}, {"_p2", &Globals::_p2}, {"_p3", &Globals::_p3},
    {"_ownername", &Globals::_ownername},
};

const Field* textField(const QString& name) {
  for (const auto& f : kTextFields)
    if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) return &f;
  return nullptr;
}

// Keys in `vars` are stored in lower case; each insert, lookup and removal must go through here or
// the names would no longer match without case.
QString varKey(const QString& name) { return name.toLower(); }

}  // namespace

QVariant Globals::value(const QString& name) const {
  if (auto* f = textField(name)) return this->*(f->text);
  if (name.compare("_sn", Qt::CaseInsensitive) == 0) return _sn;
  if (name.compare("_bcget", Qt::CaseInsensitive) == 0) return _bcget;
  if (name.compare("_bclost", Qt::CaseInsensitive) == 0) return _bclost;
  return vars.value(varKey(name));
}

// A field counts as present even when it is empty, since its QVariant is valid; a name in `vars`
// needs a valid value.
bool Globals::has(const QString& name) const { return value(name).isValid(); }

void Globals::setValue(const QString& name, const QVariant& v) {
  if (auto* f = textField(name)) {
    this->*(f->text) = v.toString();
  } else if (name.compare("_sn", Qt::CaseInsensitive) == 0) {
    _sn = v.toInt();
  } else if (name.compare("_bcget", Qt::CaseInsensitive) == 0) {
    _bcget = v.value<QColor>();
  } else if (name.compare("_bclost", Qt::CaseInsensitive) == 0) {
    _bclost = v.value<QColor>();
  } else {
    vars.insert(varKey(name), v);
  }
}

void Globals::remove(const QString& name) {
  if (auto* f = textField(name)) this->*(f->text) = QString();
  else if (name.compare("_sn", Qt::CaseInsensitive) == 0) _sn = 0;
  else vars.remove(varKey(name));
}

void Globals::reset() {
  xbase::Workspace* ws = workspace;
  *this = Globals();
  workspace = ws;  // the work areas belong to the data layer, not to a reset
}

Globals& globals() {
  static Globals g;
  return g;
}

// Builds the result in one pass, so a "&name" inside an inserted value is not expanded again. With
// `global` set to "Coins", "Open &global now" matches at 5 to 12: "Open " is copied, "Coins"
// added, and " now" follows after the loop. The name is matched as long as it goes, so "&_p1x"
// asks for "_p1x", not "_p1".
QString expandPlaceholders(const QString& text) {
  static const QRegularExpression word(QStringLiteral("&([A-Za-z_][A-Za-z0-9_]*)"));
  QString out;
  out.reserve(text.size());
  qsizetype last = 0;
  auto it = word.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    const QVariant v = globals().value(m.captured(1));
    if (v.isValid()) {
      // A colour is written as its hex name: 163, 230, 243 becomes "#a3e6f3".
      out += v.userType() == QMetaType::QColor ? v.value<QColor>().name() : v.toString();
    } else {
      out += m.captured(0);
    }
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

}  // namespace lumivel
