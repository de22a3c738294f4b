/*
 * Builds the widgets the collection screens have in common and keeps what is typed into them
 * within what can be stored. The add functions create their widgets as children of `screen`,
 * append them to the layout `v` and hand back pointers for the caller to connect or fill. Short
 * names are checked at each change, descriptions when their box is left.
 */
#include "collections/collectionparts.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include "collections/collectionlist.h"
#include "collections/collectionlist_combo.h"
#include "data/tables.h"
#include "platform/statusmessages.h"

namespace lumivel::collections {

// The list is not filled here; the caller does that with load().
CollectionCombo* addCollectionChooser(QWidget* screen, QBoxLayout* v, const QString& heading) {
  auto* label = new QLabel(heading, screen);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  v->addWidget(label);
  auto* list = new CollectionCombo(screen);
  list->setObjectName(QStringLiteral("collections"));
  v->addWidget(list);
  return list;
}

ButtonRow addButtonRow(QWidget* screen, QBoxLayout* v, const QString& action, const QString& close) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ButtonRow row{new QPushButton(action, screen), new QPushButton(close, screen)};
  row.action->setAutoDefault(false);
  row.close->setAutoDefault(false);
  buttons->addWidget(row.action);
  buttons->addWidget(row.close);
  v->addLayout(buttons);
  return row;
}

namespace {

// Letters A to Z only (the name is a folder name other programs share). A
// letter outside them (an accented one) is refused with a word, not dropped
// in silence; digits, blanks and signs are simply not taken.
class ShortNameValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Invalid makes the line edit refuse the whole change, so pasting "Maps2" adds nothing, not
  // "Maps". An empty text passes, because the loop finds nothing to refuse; a screen that needs a
  // name has to test for that itself.
  State validate(QString& input, int&) const override {
    for (const QChar c : input) {
      if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) continue;
      if (c.isLetter())
        showStatus(QStringLiteral("The letter %1 cannot be used: a short name takes the letters A to Z only, "
                                  "without accents").arg(c),
                   3);
      return Invalid;
    }
    return Acceptable;
  }
};

}  // namespace

bool keepStorable(QLineEdit* box, const QString& kept) {
  const QString text = box->text();
  if (data::storable(text)) {
    // Kept as a property of the box, so each box remembers its own last good text.
    box->setProperty("lumivelKept", text);
    return true;
  }
  showStatus(QStringLiteral("These characters cannot be stored: %1").arg(data::unstorableCharacters(text)), 3);
  // Null and empty differ here: an empty `kept` clears the box, while a null one brings back the
  // remembered text, which is blank if none was remembered yet.
  box->setText(kept.isNull() ? box->property("lumivelKept").toString() : kept);
  return false;
}

NameFields addNameFields(QWidget* screen, QBoxLayout* v, const QString& nameLabel, const QString& hint,
                         const QString& descriptionLabel) {
  NameFields fields{new QLineEdit(screen), new QLineEdit(screen)};
  fields.name->setObjectName(QStringLiteral("shortName"));
  fields.name->setMaxLength(kShortNameMax);
  // setValidator() does not take ownership, so the box is made the parent and deletes the
  // validator with itself.
  fields.name->setValidator(new ShortNameValidator(fields.name));
  fields.description->setObjectName(QStringLiteral("description"));
  fields.description->setMaxLength(40);
  // Connected before the screen's own handlers, so they read a text the
  // tables can hold.
  QObject::connect(fields.description, &QLineEdit::editingFinished, screen,
                   [box = fields.description] { keepStorable(box); });
  auto* form = new QFormLayout;
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(fields.name, 1);
  nameRow->addWidget(new QLabel(hint, screen));
  form->addRow(nameLabel, nameRow);
  form->addRow(descriptionLabel, fields.description);
  v->addLayout(form);
  return fields;
}

}  // namespace lumivel::collections
