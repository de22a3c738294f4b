// The program-wide variables, reachable from every screen and procedure.
//
// The program exchanges state between screens through a handful of named
// globals (`_datafolder`, `global`, `_sn`, ...). They live in one object so
// that tests can reset them and so that messages can name them as
// placeholders ("&_datafolder").
#pragma once

#include <QColor>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace xbase {
class Workspace;
}

namespace lumivel {

struct Globals {
  QString _datafolder;      // root data folder, no trailing separator
  QString _datatop;         // Documents folder, parent of the maker folder (local mode only)
  QString _picturesfolder;  // the user's Pictures folder
  QString global;           // short name of the open collection
  QString _p1, _p2, _p3;    // full paths of pictures 1-3 of the current object
  QColor _bcget{163, 230, 243};  // background of an editable control with the focus
  QColor _bclost{255, 255, 255}; // background of an editable control without it
  QString _ownername;       // owner's first and last name
  int _sn = 0;              // serialno handed back by a picking screen, 0 = none

  // Any other program-wide or screen-wide variable (`_olddatafolder`,
  // `_appraisalname`, `_andor1`...). Names match without case.
  QVariantMap vars;

  // The program's open tables (work areas). Set by the data layer once it has
  // created them; nullptr until then (and in tests that need no tables).
  xbase::Workspace* workspace = nullptr;

  // Named access covering the fields above and `vars`; names without case.
  // value() of an unknown name is an invalid QVariant.
  QVariant value(const QString& name) const;
  bool has(const QString& name) const;
  void setValue(const QString& name, const QVariant& v);
  void remove(const QString& name);  // only for `vars`; fields are reset to empty

  // Back to the values of a fresh start (colours set, everything else empty).
  void reset();
};

// The one instance.
Globals& globals();

// Replaces every word that begins with "&" and names a known variable
// (`&global`, `&_datafolder`, `&_appraisalname`) by that variable's current
// value. A name is a letter or "_" followed by letters, digits and "_".
// An "&" not followed by a known name is left as it is ("Tom & Jerry").
QString expandPlaceholders(const QString& text);

}  // namespace lumivel
