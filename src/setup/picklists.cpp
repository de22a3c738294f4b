#include "setup/picklists.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "data/collection.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "errors/procedure.h"
#include "platform/dbftext.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "platform/screentitle.h"
#include "setup/setupparts.h"
#include "reports/report.h"
#include "reports/route.h"
#include "reports/rowsource.h"
#include "xbase/table.h"

namespace lumivel::setup {

namespace {

int fieldWidth(const xbase::Table* t, const char* field) {
  const int i = t->fieldIndex(field);
  return i < 0 ? 0 : t->fields()[static_cast<size_t>(i)].length;
}

// Text as the C field will hold it: one line, cut to the field's width.
QString fitted(const xbase::Table* t, const char* field, QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const int w = fieldWidth(t, field);
  // One character is one byte in the tables' code page.
  if (w > 0 && text.size() > w) text.truncate(w);
  return text;
}

// Text the tables cannot hold is refused with a notice, never stored changed.
bool refused(const QString& text) {
  if (data::storable(text)) return false;
  showStatus(QStringLiteral("These characters cannot be stored: %1").arg(data::unstorableCharacters(text)), 3);
  return true;
}

bool report(const xbase::Status& s, const QString& step) {
  return reportIfFailed(s, step, QStringLiteral("picklists"), 0);
}

void reportMissingTable(const PickList& list) {
  reportError(xbase::Status(xbase::Err::NoTableOpen, "No table is open in the current work area."),
              QStringLiteral("select %1").arg(QLatin1String(list.alias)), QLatin1String(list.alias), 0);
}

bool sameName(const QString& a, const QString& b) {
  return a.trimmed().toUpper() == b.trimmed().toUpper();
}

}  // namespace

// ---- The three lists -------------------------------------------------------------

const PickList& categoryList() {
  static const PickList l{"category", "category", "cat_desc", "category", "category",
                          QStringLiteral("Setup Categories"), QStringLiteral("Setup Categories"),
                          QStringLiteral("Category:"), QStringLiteral("What are categories?"), 4300,
                          QStringLiteral("Category Field is Empty!  Try Again..."),
                          QStringLiteral("Category Already Exists!.... Try Again..."),
                          QStringLiteral("Category Added........."), 1,
                          "delconfirm4", QStringLiteral("Delete Category Confirmation"),
                          QStringLiteral("Are you sure you want to delete this category?"),
                          QStringLiteral("Category Deleted.......")};
  return l;
}

const PickList& subcategoryList() {
  static const PickList l{"scategory", "category", "cat_desc", "category", "subcategory",
                          QStringLiteral("Setup Subcategories"), QStringLiteral("Setup Subcategories"),
                          QStringLiteral("Subcategory:"), QStringLiteral("What are subcategories?"), 5400,
                          QStringLiteral("SubCategory Field is Empty!  Try Again..."),
                          QStringLiteral("SubCategory Already Exists!.... Try Again..."),
                          QStringLiteral("SubCategory Added........."), 2,
                          "delconfirm5", QStringLiteral("Delete Subcategory Confirmation"),
                          QStringLiteral("Are you sure you want to delete this subcategory?"),
                          QStringLiteral("Subcategory Deleted.......")};
  return l;
}

const PickList& locationList() {
  static const PickList l{"location", "location", "loc_desc", "location", "location",
                          QStringLiteral("Setup Loations"), QStringLiteral("Setup Locations"),
                          QStringLiteral("Location:"), QStringLiteral("What are locations?"), 0,
                          QStringLiteral("Location Field is Empty!  Try Again..."),
                          QStringLiteral("Location Already Exists!.... Try Again..."),
                          QStringLiteral("Location Added........."), 1,
                          "delconfirm6", QStringLiteral("Delete Location Confirmation"),
                          QStringLiteral("Are you sure you want to delete this location?"),
                          QStringLiteral("Location Deleted.......")};
  return l;
}

// ---- The screen ------------------------------------------------------------------

PickListScreen::PickListScreen(const PickList& list, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), list_(list) {
  setObjectName(QStringLiteral("frm%1").arg(QLatin1String(list.alias)));
  setWindowTitle(list.caption);
  setAttribute(Qt::WA_DeleteOnClose);

  auto* v = new QVBoxLayout(this);
  addScreenTitle(this, v, list.title);

  auto* grid = new QGridLayout;
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("name"));
  name_->setMaxLength(40);
  desc_ = new QPlainTextEdit(this);
  desc_->setObjectName(QStringLiteral("description"));
  desc_->setTabChangesFocus(true);
  desc_->setFixedHeight(desc_->fontMetrics().lineSpacing() * 4 + 12);
  auto* nameLabel = new QLabel(list.nameLabel, this);
  nameLabel->setBuddy(name_);
  auto* descLabel = new QLabel(QStringLiteral("Description:"), this);
  descLabel->setBuddy(desc_);
  grid->addWidget(nameLabel, 0, 0, Qt::AlignRight);
  grid->addWidget(name_, 0, 1);
  grid->addWidget(descLabel, 1, 0, Qt::AlignRight | Qt::AlignTop);
  grid->addWidget(desc_, 1, 1);
  grid->setColumnStretch(1, 1);
  v->addLayout(grid);

  auto* bar = new QHBoxLayout;
  using Slot = void (PickListScreen::*)();
  const std::pair<const char*, Slot> names[] = {
      {"Top", &PickListScreen::top},           {"Bottom", &PickListScreen::bottom},
      {"Next", &PickListScreen::next},         {"Previous", &PickListScreen::previous},
      {"Add New", &PickListScreen::addNew},    {"Save", &PickListScreen::save},
      {"Edit", &PickListScreen::edit},         {"Delete", &PickListScreen::deleteEntry},
      {"Browse", &PickListScreen::browse},     {"Close", &PickListScreen::closeScreen}};
  for (const auto& [text, slot] : names) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    bar->addWidget(b);
    buttons_ << b;
  }
  v->addLayout(bar);

  help_ = makeHelpLink(list.helpText, this, this);
  v->addWidget(help_, 0, Qt::AlignLeft);

  // "Close" is the cancel button: Escape presses it while it is enabled.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WidgetWithChildrenShortcut);
  connect(esc, &QShortcut::activated, this, [this] {
    if (QPushButton* c = button(QStringLiteral("Close")); c && c->isEnabled()) c->click();
  });

  // The description is a character field: typing stops at its width rather
  // than losing the end of the text when it is stored.
  const int descWidth = table() ? fieldWidth(table(), list.descField) : 0;
  if (descWidth > 0) {
    connect(desc_, &QPlainTextEdit::textChanged, this, [this, descWidth] {
      const QString text = desc_->toPlainText();
      if (text.size() <= descWidth) return;
      QTextCursor c = desc_->textCursor();
      const int pos = std::min(c.position(), descWidth);
      desc_->setPlainText(text.left(descWidth));
      c = desc_->textCursor();
      c.setPosition(pos);
      desc_->setTextCursor(c);
    });
  }
  name_->installEventFilter(this);
  desc_->installEventFilter(this);
  if (list.helpContext) setHelpContext(this, list.helpContext);
  setAddState(false);
  refresh();
  resize(640, sizeHint().height());
}

PickListScreen::~PickListScreen() = default;

xbase::Table* PickListScreen::table() const { return data::area(list_.alias); }

QPushButton* PickListScreen::button(const QString& text) const {
  for (QPushButton* b : buttons_)
    if (b->text() == text) return b;
  return nullptr;
}

void PickListScreen::setAddState(bool adding) {
  adding_ = adding;
  for (QPushButton* b : buttons_) b->setEnabled(adding == (b->text() == QLatin1String("Save")));
}

void PickListScreen::refresh() {
  if (adding_) return;  // the fields hold the scratch values
  const xbase::Table* t = table();
  shown_ = data::onRecord(t) ? t->recno() : 0;
  name_->setText(data::fieldText(t, list_.nameField));
  desc_->setPlainText(data::fieldText(t, list_.descField));
  name_->setModified(false);
  desc_->document()->setModified(false);
}

bool PickListScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == help_ && event->type() == QEvent::MouseButtonRelease) {
    // The location screen sets no context: its link opens whatever is current.
    openHelp(list_.helpContext ? list_.helpContext : activeHelpContext());
    return true;
  }
  if ((watched == name_ || watched == desc_) && event->type() == QEvent::FocusOut && !adding_)
    writeBack();
  if (watched == name_ && event->type() == QEvent::FocusIn && selectOnEntry_) {
    selectOnEntry_ = false;
    QTimer::singleShot(0, name_, &QLineEdit::selectAll);
  }
  return QWidget::eventFilter(watched, event);
}

bool PickListScreen::standOnShown() {
  xbase::Table* t = table();
  if (!t) return false;
  if (shown_ == 0) return t->eof() || report(data::goEof(t), QStringLiteral("go bottom"));
  if (data::onRecord(t) && t->recno() == shown_) return true;
  return report(t->go(shown_), QStringLiteral("go %1").arg(shown_));
}

void PickListScreen::writeBack() {
  xbase::Table* t = table();
  const bool nameChanged = name_->isModified();
  const bool descChanged = desc_->document()->isModified();
  if (!t || shown_ == 0 || (!nameChanged && !descChanged)) return;
  const QString name = fitted(t, list_.nameField, name_->text());
  const QString desc = fitted(t, list_.descField, desc_->toPlainText());
  if ((nameChanged && refused(name)) || (descChanged && refused(desc))) return;
  // The entry this screen shows, wherever another screen left the pointer.
  if (!standOnShown()) return;
  Procedure p(QString::fromLatin1(list_.alias));
  data::RecordEdit edit(t);
  if (!(STEP(p, "rlock()") { return edit.status(); })) return;
  bool ok = true;
  if (nameChanged) ok = STEP(p, QStringLiteral("replace %1").arg(QLatin1String(list_.nameField))) {
    return edit.setText(list_.nameField, name);
  };
  if (ok && descChanged) ok = STEP(p, QStringLiteral("replace %1").arg(QLatin1String(list_.descField))) {
    return edit.setText(list_.descField, desc);
  };
  if (ok) ok = STEP(p, "flush") { return edit.commit(); };
  if (!ok) return;
  name_->setModified(false);
  desc_->document()->setModified(false);
}

void PickListScreen::top() {
  if (xbase::Table* t = table()) report(t->goTop(), QStringLiteral("go top"));
  refresh();
}

void PickListScreen::bottom() {
  if (xbase::Table* t = table()) report(t->goBottom(), QStringLiteral("go bottom"));
  refresh();
}

// Next and Previous wrap round; on an empty list (the pointer at eof) they
// stay where they are.
void PickListScreen::next() {
  if (xbase::Table* t = table(); t && standOnShown()) {
    if (t->eof() || t->bof()) report(t->goTop(), QStringLiteral("go top"));
    else if (report(t->skip(1), QStringLiteral("skip")) && t->eof()) report(t->goTop(), QStringLiteral("go top"));
  }
  refresh();
}

void PickListScreen::previous() {
  if (xbase::Table* t = table(); t && standOnShown()) {
    if (t->eof() || t->bof()) report(t->goBottom(), QStringLiteral("go bottom"));
    else if (report(t->skip(-1), QStringLiteral("skip -1")) && t->bof())
      report(t->goBottom(), QStringLiteral("go bottom"));
  }
  refresh();
}

void PickListScreen::addNew() {
  setAddState(true);
  name_->clear();
  desc_->clear();
  name_->setFocus();
}

void PickListScreen::save() {
  if (!adding_) return;
  xbase::Table* t = table();
  const QString name = name_->text();
  if (name.trimmed().isEmpty()) {
    showStatus(list_.emptyMessage, 2);
    selectOnEntry_ = true;
    name_->setFocus();
    name_->selectAll();
    return;
  }
  if (!t) {
    // Without its table the screen cannot add; leave the add state so that
    // the user is not held in it.
    reportMissingTable(list_);
    setAddState(false);
    refresh();
    return;
  }
  // What is checked is what will be stored.
  const QString stored = fitted(t, list_.nameField, name);
  const QString desc = fitted(t, list_.descField, desc_->toPlainText());
  if (refused(stored) || refused(desc)) {
    selectOnEntry_ = true;
    name_->setFocus();
    return;
  }
  Procedure p(QString::fromLatin1(list_.alias));
  // Duplicates among the live entries, compared trimmed and upper-cased.
  const data::Position here(t);
  bool duplicate = false;
  const bool checked = STEP(p, QStringLiteral("locate for %1").arg(QLatin1String(list_.nameField))) {
    for (std::uint32_t r = 1; r <= t->recordCount() && !duplicate; ++r) {
      xbase::Status s = t->go(r);
      if (!s.ok()) return s;
      if (!t->deleted()) duplicate = sameName(data::fieldText(t, list_.nameField), stored);
    }
    return xbase::Status::OK();
  };
  STEP(p, "go") { return here.restore(t); };
  if (duplicate) {
    showStatus(list_.duplicateMessage, 1);
    selectOnEntry_ = true;
    name_->setFocus();
    name_->selectAll();
    return;
  }
  // A step that fails has gone to the error handler; the screen then goes
  // back to the table without claiming the entry was added.
  bool added = false;
  if (checked) {
    data::RecordEdit edit = data::RecordEdit::append(t);
    added = STEP(p, "append blank") { return edit.status(); };
    if (added) added = STEP(p, QStringLiteral("replace %1").arg(QLatin1String(list_.nameField))) {
      return edit.setText(list_.nameField, stored);
    };
    if (added) added = STEP(p, QStringLiteral("replace %1").arg(QLatin1String(list_.descField))) {
      return edit.setText(list_.descField, desc);
    };
    if (added) added = STEP(p, "flush") { return edit.commit(); };
  }
  // The typed values were the add state's own: leaving the name box below
  // must not write them over the entry shown before.
  name_->setModified(false);
  desc_->document()->setModified(false);
  setAddState(false);
  if (added) showStatus(list_.addedMessage, list_.addedSeconds);
  button(QStringLiteral("Add New"))->setFocus();
  refresh();
}

void PickListScreen::edit() { name_->setFocus(); }

void PickListScreen::deleteEntry() {
  xbase::Table* t = table();
  // With an empty list there is nothing to confirm.
  if (!t || shown_ == 0 || !standOnShown() || !data::onRecord(t)) return;
  DeleteEntryDialog dialog(list_, this);
  interaction().runModal(&dialog);
  refresh();
}

namespace {

// The read-only grid of "Browse": name and description in name order.
class PickListModel : public QAbstractTableModel {
 public:
  PickListModel(const PickList& list, xbase::Table* t, QObject* parent) : QAbstractTableModel(parent), list_(list) {
    if (!t) return;
    const data::Position here(t);
    report(data::forEachRecord(t, [&](xbase::Table& r) {
             rows_.push_back({data::fieldText(&r, list.nameField), data::fieldText(&r, list.descField)});
             return true;
           }),
           QStringLiteral("browse"));
    report(here.restore(t), QStringLiteral("go"));
  }
  int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(rows_.size()); }
  int columnCount(const QModelIndex& = {}) const override { return 2; }
  QVariant data(const QModelIndex& i, int role) const override {
    if (role != Qt::DisplayRole) return {};
    const auto& r = rows_[static_cast<size_t>(i.row())];
    return i.column() == 0 ? r.first : r.second;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole || o != Qt::Horizontal) return QAbstractTableModel::headerData(section, o, role);
    // The screen's own label ("Category:") without its colon, and "Description".
    return section == 0 ? QString(list_.nameLabel).remove(u':').trimmed() : QStringLiteral("Description");
  }
  // The row of `name` (the entry the screen shows), or -1.
  int rowOf(const QString& name) const {
    for (size_t r = 0; r < rows_.size(); ++r)
      if (rows_[r].first == name) return int(r);
    return -1;
  }

 private:
  const PickList& list_;
  std::vector<std::pair<QString, QString>> rows_;
};

}  // namespace

void PickListScreen::browse() {
  QDialog grid(this);
  grid.setObjectName(QStringLiteral("browse"));
  grid.setWindowTitle(QStringLiteral("Press ESC to close"));
  grid.setModal(true);
  auto* v = new QVBoxLayout(&grid);
  auto* view = new QTableView(&grid);
  standOnShown();
  const QString current = data::fieldText(table(), list_.nameField);
  auto* model = new PickListModel(list_, table(), view);
  view->setModel(model);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setAlternatingRowColors(true);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setStretchLastSection(true);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->resizeColumnToContents(0);
  view->setColumnWidth(0, std::max(view->columnWidth(0) + 24, 160));  // room beside the longest name
  v->addWidget(view);
  auto* close = new QPushButton(QStringLiteral("Close"), &grid);
  close->setObjectName(QStringLiteral("browseClose"));
  connect(close, &QPushButton::clicked, &grid, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(close);
  v->addLayout(row);
  // The cursor starts on the entry the screen shows.
  if (const int r = model->rowOf(current); r >= 0) {
    view->selectRow(r);
    view->setCurrentIndex(model->index(r, 0));
    view->scrollTo(model->index(r, 0), QAbstractItemView::PositionAtCenter);
  }
  view->setFocus();
  grid.resize(620, 420);
  interaction().runModal(&grid);
  refresh();
}

void PickListScreen::closeScreen() {
  if (adding_) return;
  writeBack();
  if (xbase::Table* t = table()) report(t->flush(), QStringLiteral("flush"));
  close();
}

// ---- Delete dialogs -------------------------------------------------------------

DeleteEntryDialog::DeleteEntryDialog(const PickList& list, QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QString::fromLatin1(list.deleteDialog));
  setWindowTitle(list.deleteCaption);
  setModal(true);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(22, 20, 22, 16);
  v->setSpacing(18);
  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  auto* icon = new QLabel(this);
  const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(side, side));
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QLabel(list.deleteQuestion, this);
  text->setObjectName(QStringLiteral("question"));
  text->setMinimumWidth(320);
  top->addWidget(text, 1, Qt::AlignVCenter);
  v->addLayout(top);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  auto* yes = new QPushButton(QStringLiteral("Yes-Delete It"), this);
  auto* no = new QPushButton(QStringLiteral("No"), this);
  for (QPushButton* b : {yes, no}) b->setMinimumWidth(110);
  no->setDefault(true);
  row->addStretch(1);
  row->addWidget(yes);
  row->addWidget(no);
  row->addStretch(1);
  v->addLayout(row);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  connect(yes, &QPushButton::clicked, this, [this, &list] {
    xbase::Table* t = data::area(list.alias);
    if (data::onRecord(t)) {
      Procedure p(QString::fromLatin1(list.alias));
      bool deleted = false;
      {
        data::RecordEdit edit(t);
        if (STEP(p, "rlock()") { return edit.status(); })
          deleted = STEP(p, "delete") { return edit.markDeleted(); } && STEP(p, "flush") { return edit.commit(); };
      }
      if (deleted) {
        // The following entry becomes current; after the last, the new last.
        if (STEP(p, "skip") { return t->skip(1); } && t->eof()) STEP(p, "go bottom") { return t->goBottom(); };
        showStatus(list.deletedMessage, 1);
      }
    }
    accept();
  });
}

void DeleteEntryDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  centreOnScreen(this, parentWidget() ? parentWidget()->screen() : screen());
}

// ---- Printed lists --------------------------------------------------------------

void printList(const PickList& list) {
  xbase::Table* t = data::area(list.alias);
  if (!t) {
    reportMissingTable(list);
    return;
  }
  const data::Position here(t);
  if (!report(t->setOrder(list.tag), QStringLiteral("set order to %1").arg(QLatin1String(list.tag)))) return;
  reports::TableRowSource rows(*t, reports::TableRowSource::Scope::All, QString::fromLatin1(list.alias));
  reports::routeIfFailed(reports::previewReport(QString::fromLatin1(list.report), rows, reports::ReportContext{}),
                         QStringLiteral("%1list").arg(QLatin1String(list.alias)));
  // An open setup screen stays on the entry it showed.
  if (here.atEof() || !here.restore(t).ok() || t->deleted())
    report(here.atEof() ? data::goEof(t) : t->goTop(), QStringLiteral("go top"));
}

void categorylist() { printList(categoryList()); }
void scategorylist() { printList(subcategoryList()); }
void locationlist() { printList(locationList()); }

void registerPickListScreens() {
  registerScreen(QStringLiteral("category"), [] { return new PickListScreen(categoryList()); });
  registerScreen(QStringLiteral("scategory"), [] { return new PickListScreen(subcategoryList()); });
  registerScreen(QStringLiteral("location"), [] { return new PickListScreen(locationList()); });
  registerProcedure(QStringLiteral("categorylist"), categorylist);
  registerProcedure(QStringLiteral("scategorylist"), scategorylist);
  registerProcedure(QStringLiteral("locationlist"), locationlist);
}

}  // namespace lumivel::setup
