/*
 * Runs the object search screen: up to four condition rows are gathered into a Query, a timer
 * works through the table in short slices, and the records found are listed beside a detail panel
 * and a picture. search() creates run_, sliceSearch() advances it, and searchFinished() turns it
 * into results_, which the list model, the panel and the CSV export read without owning.
 * cancelSearch() drops the run at any point before that. The list must be detached from results_
 * before these are replaced or freed. Condition rows come into use from the top down, and query()
 * relies on there being no gap.
 */
#include "search/objectsearch.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSizeGrip>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/edtshort.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "data/captions.h"
#include "objects/descriptivefields.h"
#include "objects/images/picture_box.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "search/csv.h"
#include "search/gridmodel.h"
#include "search/quicksearch.h"

namespace lumivel::search {

namespace {

const QString kProgram = QStringLiteral("objectsearch");
// The clock in sliceSearch is read only between batches of this size, so a larger number makes
// each turn overshoot its time further.
constexpr std::uint32_t kSliceRecords = 2000;

QString allCaption() { return QStringLiteral("All Text Fields"); }

}  // namespace

// The locale is fixed, so amounts look the same whatever the system's settings: 1234.5 gives
// $1,234.50. The sign follows the dollar sign, as in $-5.00.
QString moneyText(double amount) {
  return QLatin1Char('$') + QLocale(QLocale::English, QLocale::UnitedStates).toString(amount, 'f', 2);
}

std::vector<FieldEntry> createfieldcursor() {
  xbase::Table* labels = data::area("labels");
  std::vector<FieldEntry> e;
  // The false marks an entry that fillFieldLists offers only while no second condition row is in
  // use; the entries added below are offered in every row.
  e.push_back({allCaption(), QString::fromLatin1(kAllFields), false});
  // The thirteen descriptive fields of page 1 and the eight flex fields.
  for (const auto* list : {&objects::page1Fields(), &objects::page2Fields()})
    for (const objects::DescriptiveField& f : *list)
      e.push_back({data::fieldCaption(labels, f.label, data::CaptionForm::Plain), QString::fromLatin1(f.field), true});
  for (const auto& [caption, field] : {std::pair{"Category", "category"}, {"SubCategory", "subcat"},
                                       {"Location", "location"}, {"Cost", "cost"}, {"Value", "value"}})
    e.push_back({QString::fromLatin1(caption), QString::fromLatin1(field), true});
  // The entry for all fields is sorted with the others, so the first entry of the list depends on
  // the captions.
  std::stable_sort(e.begin(), e.end(), [](const FieldEntry& a, const FieldEntry& b) {
    return a.caption.compare(b.caption, Qt::CaseInsensitive) < 0;
  });
  return e;
}

// ---- The results list ------------------------------------------------------------

// Two columns of the snapshot, "Category" and "ID", read row by row as the
// view asks; the snapshot is in result order, so row r is record r + 1. For
// saving, every field of the snapshot is a column.
class ResultsModel : public QAbstractTableModel {
 public:
  explicit ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}
  // Takes no ownership. Pass null before the result is freed or replaced, since data() reads
  // through this pointer whenever the view repaints.
  void setResult(SearchResult* r) {
    beginResetModel();
    result_ = r;
    endResetModel();
  }
  int rowCount(const QModelIndex& p = {}) const override { return p.isValid() || !result_ ? 0 : result_->count(); }
  int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 2; }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return s == 0 ? QStringLiteral("Category") : QStringLiteral("ID");
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid() || !result_) return {};
    if (role == Qt::TextAlignmentRole && i.column() == 1) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    // The read moves the result's cursor to the row asked for, so a record read earlier through
    // the same result should not be relied on after the view has painted.
    const xbase::Cursor* c = result_->read(i.row());
    if (!c) return {};
    return i.column() == 0 ? data::fieldText(c, "category") : QString::number(qint64(c->getNumber("id")));
  }

 private:
  SearchResult* result_ = nullptr;
};

// ---- The screen -------------------------------------------------------------

ObjectSearchDialog::ObjectSearchDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmSearchObject"));
  setModal(true);
  setWindowTitle(QStringLiteral("Search for Objects"));
  entries_ = createfieldcursor();

  auto* layout = new QVBoxLayout(this);
  auto* conditions = new QWidget(this);
  buildConditions(conditions);
  auto* top = new QHBoxLayout;
  top->addWidget(conditions);
  top->addStretch();
  layout->addLayout(top);

  auto* buttons = new QHBoxLayout;
  search_ = new QPushButton(QStringLiteral("Search"), this);
  search_->setToolTip(QStringLiteral("Click here to start the search"));
  startOver_ = new QPushButton(QStringLiteral("Start Over"), this);
  startOver_->setToolTip(QStringLiteral("Click here to reset and start a new search"));
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setToolTip(QStringLiteral("Click here to close the search screen"));
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(true);
  progress_->setFormat(QStringLiteral("Searching... %p%"));
  progress_->hide();
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setToolTip(QStringLiteral("Stop the search that is running"));
  cancel_->hide();
  // In a dialog, push buttons are auto-default unless told otherwise, and Enter in a value box
  // could then press one of them besides starting the search through returnPressed.
  for (QPushButton* b : {search_, startOver_, close_, cancel_}) b->setAutoDefault(false);
  buttons->addWidget(search_);
  buttons->addWidget(startOver_);
  buttons->addWidget(progress_, 1);
  buttons->addWidget(cancel_);
  buttons->addStretch();
  buttons->addWidget(close_);
  layout->addLayout(buttons);

  resultsArea_ = buildResults();
  layout->addWidget(resultsArea_, 1);
  resultsArea_->hide();

  connect(search_, &QPushButton::clicked, this, &ObjectSearchDialog::search);
  connect(startOver_, &QPushButton::clicked, this, &ObjectSearchDialog::startOver);
  connect(close_, &QPushButton::clicked, this, &ObjectSearchDialog::closeScreen);
  connect(cancel_, &QPushButton::clicked, this, &ObjectSearchDialog::cancelSearch);
  // With an interval of 0 the timer fires on each turn of the event loop, so the search runs in
  // the screen's own thread, between the user's events.
  slice_.setInterval(0);
  connect(&slice_, &QTimer::timeout, this, &ObjectSearchDialog::sliceSearch);

  // Opening: the object table on its first record, row 1 on the first
  // entry, rows 2 to 4 out of use.
  if (xbase::Table* t = data::area("object")) reportIfFailed(t->goTop(), QStringLiteral("GO TOP"), kProgram, __LINE__);
  // Comes last, because it uses the condition rows, the results model and the results area built
  // above.
  startOver();
}

// Child widgets are deleted by the QObject base class, after the members of this class are gone,
// so the model would outlive the result it points to.
ObjectSearchDialog::~ObjectSearchDialog() {
  model_->setResult(nullptr);  // the list lets go of the result before it goes
}

void ObjectSearchDialog::buildConditions(QWidget* area) {
  auto* grid = new QGridLayout(area);
  grid->setContentsMargins(0, 0, 0, 0);
  const char* headings[] = {"Field", "Operator", "Search For Value", "Join"};
  for (int c = 0; c < 4; ++c) {
    auto* h = new QLabel(QString::fromLatin1(headings[c]), area);
    QFont f = h->font();
    f.setBold(true);
    h->setFont(f);
    grid->addWidget(h, 0, c);
  }
  for (int r = 0; r < 4; ++r) {
    Row& row = rows_[r];
    const int n = r + 1;
    row.field = new QComboBox(area);
    row.field->setToolTip(QStringLiteral("Select the field to search"));
    row.field->setMaxVisibleItems(35);
    row.field->setMinimumContentsLength(18);
    row.op = new QComboBox(area);
    row.op->setToolTip(QStringLiteral("Select the operator or condition to use in the search"));
    row.op->setMinimumContentsLength(8);
    // Both value boxes exist for the row's whole life, and setUpRow brings the one that suits the
    // field to the front. The other keeps its place in the stack unseen.
    row.value = new QStackedWidget(area);
    row.text = new QLineEdit(row.value);
    row.text->setMaxLength(50);
    row.text->setToolTip(QStringLiteral("Enter search criteria"));
    row.text->setMinimumWidth(260);
    row.amount = new QSpinBox(row.value);
    // Only whole amounts from zero up can be searched for.
    row.amount->setRange(0, 999999999);
    row.amount->setPrefix(QStringLiteral("$"));
    row.amount->setGroupSeparatorShown(true);
    row.amount->setButtonSymbols(QAbstractSpinBox::NoButtons);
    row.amount->setToolTip(QStringLiteral("Enter search criteria"));
    row.amount->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    row.value->addWidget(row.text);
    row.value->addWidget(row.amount);
    row.value->setFixedHeight(row.text->sizeHint().height());
    grid->addWidget(row.field, n, 0);
    grid->addWidget(row.op, n, 1);
    grid->addWidget(row.value, n, 2);
    if (n > 1) {
      row.join = new QComboBox(area);
      row.join->addItems({QStringLiteral("AND"), QStringLiteral("OR")});
      row.join->setToolTip(QStringLiteral("Select And /Or"));
      row.ignore = new QCheckBox(QStringLiteral("Ignore"), area);
      row.ignore->setFocusPolicy(Qt::ClickFocus);  // skipped by Tab
      grid->addWidget(row.join, n, 3);
      grid->addWidget(row.ignore, n, 4);
      // activated reports a choice made by the user and not one set from code, so lastJoin
      // remembers the user's choice.
      connect(row.join, &QComboBox::activated, this, [this, r] {
        rows_[r].lastJoin = rows_[r].join->currentText();
        rows_[r].field->setFocus();
      });
      // toggled also fires when code sets the box, which is why ignoreToggled tests updating_.
      connect(row.ignore, &QCheckBox::toggled, this, [this, n](bool on) { ignoreToggled(n, on); });
    }
    // Picking a field resets the row's operator and value, even when the same field is picked
    // again. Refilling the list from code does not fire this signal, so values survive
    // fillFieldLists.
    connect(row.field, &QComboBox::activated, this, [this, n] { setUpRow(n); });
    connect(row.op, &QComboBox::activated, this, [this, r] { rows_[r].value->currentWidget()->setFocus(); });
    // Enter in a value box runs the search.
    connect(row.text, &QLineEdit::returnPressed, this, &ObjectSearchDialog::search);
    row.text->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row.text, &QWidget::customContextMenuRequested, this, [this, r] { edtshort(rows_[r].text); });
  }
  grid->setColumnStretch(2, 1);
}

QWidget* ObjectSearchDialog::buildResults() {
  auto* area = new QWidget(this);
  auto* outer = new QHBoxLayout(area);
  outer->setContentsMargins(0, 0, 0, 0);

  // The results list with its step arrows and the save button.
  auto* left = new QVBoxLayout;
  model_ = new ResultsModel(this);
  list_ = new QTableView(area);
  list_->setModel(model_);
  list_->setToolTip(QStringLiteral("Click on an object to display the object information"));
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  list_->setFixedWidth(250);
  list_->installEventFilter(this);
  // The selection model exists only once the list has its model, and giving the list another model
  // would replace it and lose this connection. New results are therefore passed to the same model
  // through setResult.
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showCurrent(); });
  left->addWidget(list_, 1);
  auto* steps = new QHBoxLayout;
  up_ = new QToolButton(area);
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(area);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setFixedSize(36, 28);
    b->setIconSize(QSize(18, 18));
  }
  connect(up_, &QToolButton::clicked, this, &ObjectSearchDialog::stepUp);
  connect(down_, &QToolButton::clicked, this, &ObjectSearchDialog::stepDown);
  saveCsv_ = new QPushButton(QStringLiteral("Save as CSV..."), area);
  saveCsv_->setToolTip(QStringLiteral("Save the results with all their fields as a CSV file"));
  saveCsv_->setAutoDefault(false);
  connect(saveCsv_, &QPushButton::clicked, this, &ObjectSearchDialog::saveResults);
  steps->addWidget(up_);
  steps->addWidget(down_);
  steps->addStretch();
  steps->addWidget(saveCsv_);
  left->addLayout(steps);
  outer->addLayout(left);

  // The detail panel.
  auto* panel = new QGridLayout;
  xbase::Table* labels = data::area("labels");
  idCaption_ = new QLabel(data::preference("p_itm_obj") ? QStringLiteral("Item #:") : QStringLiteral("Object ID:"), area);
  id_ = new QLineEdit(area);
  id_->setReadOnly(true);
  id_->setMaxLength(9);
  id_->setMaximumWidth(id_->fontMetrics().horizontalAdvance(QStringLiteral("999999999")) + 16);
  panel->addWidget(idCaption_, 0, 0, Qt::AlignRight);
  panel->addWidget(id_, 0, 1, Qt::AlignLeft);
  int i = 0;
  for (const objects::DescriptiveField& f : objects::page1Fields()) {
    auto* caption = new QLabel(data::fieldCaption(labels, f.label, data::CaptionForm::BeforeField), area);
    auto* box = new QPlainTextEdit(area);
    box->setReadOnly(true);
    box->setTabChangesFocus(true);
    box->setFixedHeight(box->fontMetrics().lineSpacing() * 3 + 12);
    box->setMinimumWidth(220);
    const int row = 1 + i % 7, col = (i / 7) * 2;
    panel->addWidget(caption, row, col, Qt::AlignRight | Qt::AlignTop);
    panel->addWidget(box, row, col + 1);
    // showCurrent goes by the kind of widget: a field listed with a text box is read as a memo,
    // one listed with a line edit as a plain field or an amount.
    details_.emplace_back(QString::fromLatin1(f.field), box);
    ++i;
  }
  // Under the texts: the three lists at the left, the two amounts beside them.
  const std::pair<const char*, const char*> plain[] = {
      {"Category", "category"}, {"Subcategory", "subcat"}, {"Location", "location"},
      {"Value", "value"},       {"Cost", "cost"}};
  int k = 0;
  for (const auto& [caption, field] : plain) {
    auto* edit = new QLineEdit(area);
    edit->setReadOnly(true);
    const bool money = k >= 3;
    if (money) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int row = 8 + (money ? k - 3 : k), col = money ? 2 : 0;
    panel->addWidget(new QLabel(QString::fromLatin1(caption), area), row, col, Qt::AlignRight);
    panel->addWidget(edit, row, col + 1);
    details_.emplace_back(QString::fromLatin1(field), edit);
    ++k;
  }
  panel->setColumnStretch(1, 1);
  panel->setColumnStretch(3, 1);
  panel->setRowStretch(11, 1);
  panel->setVerticalSpacing(6);
  outer->addLayout(panel, 3);

  preview_ = new PictureBox(area);
  preview_->setAcceptsPictureDrops(false);
  preview_->setToolTip(QStringLiteral("Click on image to view in larger window"));
  preview_->setFrameShape(QFrame::Box);
  preview_->setMinimumSize(220, 200);
  preview_->setCursor(Qt::PointingHandCursor);
  connect(preview_, &PictureBox::clicked, this, &ObjectSearchDialog::previewClicked);
  auto* right = new QVBoxLayout;
  right->addWidget(preview_);
  right->addStretch();
  outer->addLayout(right, 1);
  return area;
}

// ---- Accessors

QComboBox* ObjectSearchDialog::fieldList(int r) const { return rows_[r - 1].field; }
// These accessors count rows from 1 to 4, as the screen does, and do not check the number.
QComboBox* ObjectSearchDialog::operatorList(int r) const { return rows_[r - 1].op; }
QLineEdit* ObjectSearchDialog::textValue(int r) const { return rows_[r - 1].text; }
QSpinBox* ObjectSearchDialog::amountValue(int r) const { return rows_[r - 1].amount; }
// Gives the box now in front, for text or for an amount, which changes with the field chosen.
QWidget* ObjectSearchDialog::valueBox(int r) const { return rows_[r - 1].value->currentWidget(); }
QComboBox* ObjectSearchDialog::joinList(int r) const { return rows_[r - 1].join; }
QCheckBox* ObjectSearchDialog::ignoreBox(int r) const { return rows_[r - 1].ignore; }
bool ObjectSearchDialog::rowInUse(int r) const { return rows_[r - 1].inUse; }

// The number box is kept apart from details_ and is answered first. An unknown name gives null.
QWidget* ObjectSearchDialog::detail(const QString& field) const {
  if (field == QLatin1String("id")) return id_;
  for (const auto& [name, w] : details_)
    if (name == field) return w;
  return nullptr;
}

QString ObjectSearchDialog::fieldOf(int r) const {
  const QComboBox* c = rows_[r - 1].field;
  return c->currentIndex() < 0 ? QString() : c->currentData().toString();
}

// Stops at the first row not in use. There is one join fewer than there are conditions: three rows
// give two joins, and join i links conditions i and i + 1.
Query ObjectSearchDialog::query() const {
  Query q;
  for (int r = 1; r <= 4 && rows_[r - 1].inUse; ++r) {
    const Row& row = rows_[r - 1];
    Condition c;
    c.field = fieldOf(r);
    c.op = row.op->currentText();
    // The field has to be set before this question; setUpRow asks it with nothing but the field
    // filled in, so both choose the same value box.
    if (c.isAmount()) c.amount = row.amount->value();
    else c.text = row.text->text();
    q.rows.push_back(c);
    if (r > 1) q.joins << row.join->currentText();
  }
  return q;
}

// ---- Rows

void ObjectSearchDialog::fillFieldLists() {
  // Counting reads the inUse flags, so a caller changes these before it calls here.
  int inUse = 0;
  for (const Row& r : rows_) inUse += r.inUse ? 1 : 0;
  // "All Text Fields" is offered exactly while row 1 is the only row in use.
  const bool offerAll = inUse <= 1;
  updating_ = true;
  for (int r = 1; r <= 4; ++r) {
    QComboBox* c = rows_[r - 1].field;
    const QString keep = fieldOf(r);
    c->clear();
    for (const FieldEntry& e : entries_)
      if (e.show || offerAll) c->addItem(e.caption, e.orgfield);
    // The choice is found again by field name, since positions shift when the entry for all fields
    // comes or goes. A row with no choice stays at -1, and so would one whose entry is no longer
    // offered.
    c->setCurrentIndex(keep.isEmpty() ? -1 : c->findData(keep));
  }
  updating_ = false;
}

void ObjectSearchDialog::setUpRow(int r, bool moveFocus) {
  Row& row = rows_[r - 1];
  const QString field = fieldOf(r);
  // A condition with only its field set is enough to learn whether the row compares amounts or
  // text.
  Condition probe;
  probe.field = field;
  row.op->clear();
  if (probe.isAmount()) {
    row.op->addItems({QStringLiteral("="), QStringLiteral("<>"), QStringLiteral(">"), QStringLiteral("<")});
    row.op->setCurrentIndex(0);
    row.value->setCurrentWidget(row.amount);
    row.amount->setValue(0);
  } else {
    row.op->addItem(QStringLiteral("Contains"));
    row.op->setCurrentIndex(0);
    row.value->setCurrentWidget(row.text);
    row.text->clear();
  }
  // Only "All Text Fields" in row 1 keeps a second row out.
  if (r == 1) rows_[1].ignore->setEnabled(field != QLatin1String(kAllFields));
  if (moveFocus) row.op->setFocus();
}

// Called when the user clears a row's Ignore box. The row starts on the first field offered, with
// a fresh operator and an empty value.
void ObjectSearchDialog::takeIntoUse(int r) {
  Row& row = rows_[r - 1];
  row.inUse = true;
  for (QWidget* w : {static_cast<QWidget*>(row.join), static_cast<QWidget*>(row.field),
                     static_cast<QWidget*>(row.op), static_cast<QWidget*>(row.value)})
    w->setEnabled(true);
  // Row 2 begins with AND each time; rows 3 and 4 return to the join last chosen there, which
  // startOver sets back to AND.
  if (r == 2) row.join->setCurrentText(QStringLiteral("AND"));
  else row.join->setCurrentText(row.lastJoin);
  row.lastJoin = row.join->currentText();
  fillFieldLists();
  row.field->setCurrentIndex(0);
  setUpRow(r);
  // rows_[r] is the row after this one. Its Ignore box opens only now, so the rows in use stay
  // without a gap.
  if (r < 4) rows_[r].ignore->setEnabled(true);
}

// Clears row r and those below it: r = 2 empties rows 2 to 4 and leaves only the box of row 2 as
// it was, so that the user can take it up again. r must be at least 2, because row 1 has no join
// list or Ignore box.
void ObjectSearchDialog::takeOutOfUse(int r) {
  // Checking the Ignore boxes below fires toggled, and without this flag each one would call back
  // into this method.
  updating_ = true;
  for (int m = r; m <= 4; ++m) {
    Row& row = rows_[m - 1];
    row.inUse = false;
    row.field->setCurrentIndex(-1);
    row.op->clear();
    row.text->clear();
    row.amount->setValue(0);
    row.value->setCurrentWidget(row.text);
    for (QWidget* w : {static_cast<QWidget*>(row.join), static_cast<QWidget*>(row.field),
                       static_cast<QWidget*>(row.op), static_cast<QWidget*>(row.value)})
      w->setEnabled(false);
    row.ignore->setChecked(true);
    if (m > r) row.ignore->setEnabled(false);
  }
  updating_ = false;
  // Runs after the flags are cleared, so that the entry for all fields returns to the list when
  // only row 1 is left.
  fillFieldLists();
}

void ObjectSearchDialog::ignoreToggled(int r, bool checked) {
  if (updating_) return;
  if (checked) takeOutOfUse(r);
  else takeIntoUse(r);
}

// ---- Search

void ObjectSearchDialog::search() {
  // The Search button is disabled during a run, but Enter in a value box still arrives here and
  // must not replace the run.
  if (run_) return;
  xbase::Table* object = data::area("object");
  if (!object) {
    interaction().messageBox(QStringLiteral("No collection is open."), MsgIcon::Exclamation, MsgButtons::Ok,
                             QStringLiteral("Search for Objects"));
    return;
  }
  // Kept with the starting time because the condition rows stay open to change during the run, and
  // the log entry has to name what was searched.
  running_ = query();
  started_ = QDateTime::currentDateTime();
  run_ = std::make_unique<SearchRun>(object, Matcher(running_, *object));
  // The upper end is at least 1, since a range of 0 to 0 turns the bar into a busy indicator
  // without a percentage.
  progress_->setRange(0, int(std::max<std::uint32_t>(1, run_->total())));
  progress_->setValue(0);
  setBusy(true);
  slice_.start();
}

// Override cursors are stacked, so each call with true needs exactly one with false. cancelSearch
// and searchFinished keep to this by acting only on a run that exists.
void ObjectSearchDialog::setBusy(bool busy) {
  progress_->setVisible(busy);
  cancel_->setVisible(busy);
  search_->setEnabled(!busy);
  startOver_->setEnabled(!busy);
  saveCsv_->setEnabled(!busy);
  if (busy) QApplication::setOverrideCursor(Qt::BusyCursor);
  else QApplication::restoreOverrideCursor();
}

void ObjectSearchDialog::sliceSearch() {
  // A timer turn that comes after the run has gone ends the timer and does nothing else.
  if (!run_) {
    slice_.stop();
    return;
  }
  QElapsedTimer clock;
  clock.start();
  bool done = false;
  // About 40 ms of work a turn keeps the screen responsive.
  while (!done && clock.elapsed() < 40) done = run_->step(kSliceRecords);
  progress_->setValue(int(run_->tested()));
  if (done) {
    // The timer stops first, because searchFinished takes run_ away and may show messages before
    // it returns.
    slice_.stop();
    searchFinished();
  }
}

// Does nothing when no search is running, so startOver and closeScreen can call it in every case.
// Results of an earlier search stay as they are.
void ObjectSearchDialog::cancelSearch() {
  if (!run_) return;
  slice_.stop();
  run_.reset();
  setBusy(false);
  showStatus(QStringLiteral("Search canceled"), 1);
}

void ObjectSearchDialog::searchFinished() {
  // Moving the run into a local leaves run_ empty, so a new search may start, while finish() and
  // error() can still be asked below.
  std::unique_ptr<SearchRun> run = std::move(run_);
  setBusy(false);
  std::unique_ptr<SearchResult> results;
  const xbase::Status s = run->finish(&results);
  // Logged before the outcome is looked at, so searches that fail or find nothing are logged as
  // well.
  reportIfFailed(logQuery(running_, started_), QStringLiteral("INSERT INTO sql_log"), kProgram, __LINE__);
  if (!s.ok()) {
    reportIfFailed(s, QStringLiteral("SELECT * FROM object INTO CURSOR results"), kProgram, __LINE__);
    return;
  }
  // A damaged memo did not stop the search; it is reported once.
  if (!run->error().ok())
    reportIfFailed(run->error(), QStringLiteral("SELECT * FROM object INTO CURSOR results"), kProgram, __LINE__);
  if (!results || results->count() == 0) {
    interaction().messageBox(QStringLiteral("No results match the search, please try again"), MsgIcon::Exclamation,
                             MsgButtons::Ok, QStringLiteral("No Search Results"), 3000);
    // Also clears the conditions the user entered and leaves the results stage.
    startOver();
    return;
  }
  // The old result is freed by the assignment that follows, so the list must let go of it first.
  model_->setResult(nullptr);
  results_ = std::move(results);
  model_->setResult(results_.get());
  enterResultsStage();
  setCurrentResult(0);
}

void ObjectSearchDialog::enterResultsStage() {
  const bool was = resultsStage_;
  resultsStage_ = true;
  setWindowTitle(QStringLiteral("Search Results"));
  resultsArea_->show();
  // Size and place are set only when coming from the condition stage; a further search leaves the
  // window as the user arranged it.
  if (!was) {
    resize(std::max(width(), 1100), 760);
    if (QWidget* host = parentWidget()) {
      const QRect r = host->window()->geometry();
      // Centres the dialog on its host. At 1100 by 760 its own middle is (549, 379), so a host
      // centred on (960, 540) puts the corner at (411, 161).
      move(r.center() - rect().center());
    }
  }
}

void ObjectSearchDialog::enterConditionStage() {
  resultsStage_ = false;
  setWindowTitle(QStringLiteral("Search for Objects"));
  resultsArea_->hide();
  // The layout has to take note of the hidden results area first, or sizeHint could still include
  // its room.
  layout()->activate();
  resize(sizeHint());
}

// Brings the screen back to its opening state, also while a search is running. The run goes first,
// then the list is detached, and only then is the result freed.
void ObjectSearchDialog::startOver() {
  cancelSearch();
  model_->setResult(nullptr);
  results_.reset();
  updating_ = true;
  for (int r = 1; r <= 4; ++r) {
    rows_[r - 1].text->clear();
    rows_[r - 1].amount->setValue(0);
    if (r > 1) {
      rows_[r - 1].lastJoin = QStringLiteral("AND");
      rows_[r - 1].join->setCurrentText(QStringLiteral("AND"));
    }
  }
  updating_ = false;
  takeOutOfUse(2);
  // Has to precede setUpRow(1), which disables the box again when the first entry is the one for
  // all fields.
  rows_[1].ignore->setEnabled(true);
  rows_[0].inUse = true;
  fillFieldLists();
  rows_[0].field->setCurrentIndex(0);
  // The operator list does not take the focus here, as it goes to the field list at the end.
  setUpRow(1, false);
  enterConditionStage();
  rows_[0].field->setFocus();
}

// ---- Results

int ObjectSearchDialog::currentResult() const {
  // Gives -1 without results and also when no row is current, since an invalid index has row -1.
  return results_ ? list_->currentIndex().row() : -1;
}

// A row outside the list is ignored. The panel is filled by a direct call because
// currentRowChanged stays silent when that row is already current.
void ObjectSearchDialog::setCurrentResult(int row) {
  if (!results_ || row < 0 || row >= model_->rowCount()) return;
  list_->setCurrentIndex(model_->index(row, 0));
  list_->scrollTo(model_->index(row, 0));
  showCurrent();
}

void ObjectSearchDialog::stepDown() {
  const int row = currentResult();
  if (row < 0) return;
  if (row + 1 >= model_->rowCount()) showStatus(QStringLiteral("You are on the last object..."), 2);
  else setCurrentResult(row + 1);
}

void ObjectSearchDialog::stepUp() {
  const int row = currentResult();
  if (row < 0) return;
  if (row == 0) showStatus(QStringLiteral("You are on the first object"), 2);
  else setCurrentResult(row - 1);
}

void ObjectSearchDialog::showCurrent() {
  // The cursor is shared with the list, so everything is read from it before anything else can
  // move it to another row.
  const xbase::Cursor* t = results_ ? results_->read(currentResult()) : nullptr;
  if (!t) {
    preview_->setPicture({});
    return;
  }
  id_->setText(QString::number(qint64(t->getNumber("id"))));
  for (const auto& [field, w] : details_) {
    const std::string f = field.toStdString();
    if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
      QString text;
      (void)data::memoText(t, f, &text);  // a damaged memo shows empty; verification reports it
      box->setPlainText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      edit->setText(field == QLatin1String("value") || field == QLatin1String("cost") ? moneyText(t->getNumber(f))
                                                                                      : data::fieldText(t, f));
      // Shows a long text from its beginning, since setText leaves the cursor at the end.
      edit->setCursorPosition(0);
    }
  }
  QString image;
  (void)data::memoText(t, "image1", &image);
  image = image.trimmed();
  // A missing file shows a blank preview.
  preview_->setPicture(!image.isEmpty() && QFileInfo::exists(image) ? image : QString());
}

// Reads the picture's name from the record again, because showCurrent gives the preview an empty
// name when the file is missing, and the two cases need different messages.
void ObjectSearchDialog::previewClicked() {
  const xbase::Cursor* t = results_ ? results_->read(currentResult()) : nullptr;
  if (!t) return;
  QString image;
  (void)data::memoText(t, "image1", &image);
  image = image.trimmed();
  if (image.isEmpty()) {
    interaction().messageBox(QStringLiteral("Sorry there is no image to preview.  Add an image first."),
                             MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("No image to view"));
    return;
  }
  if (!QFileInfo::exists(image)) {
    interaction().messageBox(QStringLiteral("The picture %1 cannot be found.").arg(image), MsgIcon::Exclamation,
                             MsgButtons::Ok, QStringLiteral("No image to view"));
    return;
  }
  // The window deletes itself when closed. As a child of this modal dialog it stays usable while
  // the dialog is open.
  auto* view = new ShowPictureWindow(image, this);
  view->show();
}

void ObjectSearchDialog::saveResults() {
  if (!results_ || !results_->table()) return;
  // The same file as the quick search saves: every field of each object
  // found (the detail panel shows them one object at a time).
  GridModel model(quickSearchColumns(*results_->table()), std::make_unique<ResultRows>(results_.get()));
  saveModelAsCsv(model, QStringLiteral("search results.csv"));
}

// ---- Closing

void ObjectSearchDialog::closeScreen() {
  // Reached from the Close button and, through reject(), from Escape. It empties entries_, which
  // only the constructor fills, so the dialog cannot be used again afterwards.
  cancelSearch();
  int sn = 0;
  if (results_) {
    // When no row is current, the first result counts as the chosen one.
    sn = results_->serialno(std::max(0, currentResult()));
  } else if (xbase::Table* t = data::area("object")) {
    reportIfFailed(t->goTop(), QStringLiteral("GO TOP"), kProgram, __LINE__);
  }
  globals()._sn = sn;
  // Open larger views stay open after the screen has gone.
  for (ShowPictureWindow* v : findChildren<ShowPictureWindow*>(Qt::FindDirectChildrenOnly)) {
    // Without a new parent the views would be deleted with the dialog. The flags are passed along
    // because setParent would otherwise turn the window into an embedded child, and it hides the
    // widget, hence the show() after it.
    v->setParent(mainWindow(), v->windowFlags());
    v->show();
  }
  model_->setResult(nullptr);
  results_.reset();
  entries_.clear();
  accept();
}

// Escape ends in the same steps as Close, so the dialog finishes as accepted either way.
void ObjectSearchDialog::reject() { closeScreen(); }

bool ObjectSearchDialog::eventFilter(QObject* watched, QEvent* event) {
  // The arrow keys of the results list at either end say so, as the step
  // arrows do.
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->modifiers() == Qt::NoModifier && (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up)) {
      if (k->key() == Qt::Key_Down) stepDown();
      else stepUp();
      // The key is used up here; passed on, it would make the list move a second time.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---- The larger view ------------------------------------------------------------

ShowPictureWindow::ShowPictureWindow(const QString& path, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("showpict_research"));
  // The window must be made with new, because closing it deletes it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Show Picture-Click anywhere to close"));
  setWindowIcon(QApplication::windowIcon());
  setMinimumSize(500, 350);
  auto* layout = new QVBoxLayout(this);
  box_ = new PictureBox(this);
  box_->setAcceptsPictureDrops(false);
  box_->setFrameShape(QFrame::NoFrame);
  box_->setPicture(path);
  // Clicks on the picture and the note go to those widgets and not to the window, so both are
  // watched. The size grip is not watched, so the end of a drag does not close the window.
  box_->installEventFilter(this);
  layout->addWidget(box_, 1);
  auto* bottom = new QHBoxLayout;
  auto* note = new QLabel(
      QStringLiteral("You can resize this window by dragging the right lower corner and the image will enlarge."), this);
  note->installEventFilter(this);
  bottom->addWidget(note, 1);
  bottom->addWidget(new QSizeGrip(this), 0, Qt::AlignBottom | Qt::AlignRight);
  layout->addLayout(bottom);
  resize(700, 520);
}

bool ShowPictureWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    close();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Covers the bare parts of the window, where no child widget takes the click.
void ShowPictureWindow::mousePressEvent(QMouseEvent*) { close(); }

}  // namespace lumivel::search
