/*
 * Runs the quick text search screen: one term is looked for in the descriptive fields of `object`,
 * and the matches fill a grid whose first three columns stay in view. search() starts a SearchRun,
 * and a timer calls slice() until the scan is done. Meanwhile showFirstMatches() lists what has
 * been found, and finished() then swaps in the final result. The views point to the model and the
 * model's rows point to the result, so they are released in that order: views, model, result. The
 * dialog hands over its choice as a serial number in globals()._sn, and goSerial() looks such a
 * number up in the collection.
 */
#include "search/quicksearch.h"

#include <QEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QElapsedTimer>

#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "search/csv.h"
#include "search/gridmodel.h"

namespace lumivel::search {

namespace {
const QString kProgram = QStringLiteral("search");
// Number of leading columns kept in view. The overlay's width, its hidden columns and the copying
// of widths all go by it.
constexpr int kFrozen = 3;
}  // namespace

// Ten fixed columns come first, then the table's other fields. Code elsewhere goes by position:
// attachModel() widens columns 8 and 9 (Description and Type), and the frozen view shows columns 0
// to 2. Inserting or moving a fixed column means changing those numbers too.
std::vector<Column> quickSearchColumns(const xbase::Table& t) {
  using K = Column::Kind;
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  std::vector<Column> c{
      {QStringLiteral("Collection ID"), QStringLiteral("app_id"), K::Text, 0, false, Qt::AlignLeft | Qt::AlignVCenter},
      {QStringLiteral("Object ID"), QStringLiteral("id"), K::Number, 0, false, right},
      {QStringLiteral("Own Object ID"), QStringLiteral("id_own"), K::Text, 0, false, Qt::AlignLeft | Qt::AlignVCenter},
      {QStringLiteral("value"), QStringLiteral("value"), K::Money, 0, false, right},
      {QStringLiteral("cost"), QStringLiteral("cost"), K::Money, 0, false, right},
      {QStringLiteral("Category"), QStringLiteral("category"), K::Text, 0, false, Qt::AlignLeft | Qt::AlignVCenter},
      {QStringLiteral("Subcategory"), QStringLiteral("subcat"), K::Text, 0, false, Qt::AlignLeft | Qt::AlignVCenter},
      {QStringLiteral("Location"), QStringLiteral("location"), K::Text, 0, false, Qt::AlignLeft | Qt::AlignVCenter},
      {QStringLiteral("Description (first 50 charcters)"), QStringLiteral("descriptio"), K::Text, 50, false,
       Qt::AlignLeft | Qt::AlignVCenter},
      {QStringLiteral("Type (first 50 charcters)"), QStringLiteral("type"), K::Text, 50, false,
       Qt::AlignLeft | Qt::AlignVCenter},
  };
  // The remaining fields in table order, headed by their names.
  for (const xbase::FieldDef& f : t.fields()) {
    const QString name = QString::fromStdString(f.name).toLower();
    // Only the ten fixed columns are compared, so a field already listed above is not shown twice.
    // The iterators are taken afresh for each field because push_back below may move the vector's
    // storage.
    if (std::any_of(c.begin(), c.begin() + 10, [&](const Column& k) { return k.field == name; })) continue;
    const bool number = f.type == xbase::FieldType::Numeric || f.type == xbase::FieldType::Integer ||
                        f.type == xbase::FieldType::Float;
    const bool money = f.type == xbase::FieldType::Currency;
    c.push_back({name, name, money ? K::Money : number ? K::Number : K::Text, 0, false,
                 number || money ? right : Qt::AlignLeft | Qt::AlignVCenter});
  }
  return c;
}

// Looks through the records for serial number `sn` and tells whether it was found. 0 stands for no
// object chosen and returns at once, leaving the current record alone.
bool goSerial(int sn) {
  xbase::Table* t = data::area("object");
  if (!t || sn == 0) return false;
  bool found = false;
  const xbase::Status s = data::forEachRecord(t, [&](xbase::Table& r) {
    found = int(r.getNumber("serialno")) == sn;
    return !found;
  });
  reportIfFailed(s, QStringLiteral("LOCATE FOR serialno = _sn"), kProgram, __LINE__);
  if (!found) (void)t->goTop();  // the first object stays current; an empty table has none
  return found;
}

QuickSearchDialog::QuickSearchDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                    Qt::WindowMaximizeButtonHint) {
  setObjectName(QStringLiteral("search"));
  setModal(true);
  setWindowTitle(QStringLiteral("Search"));
  setHelpContext(this, kHelpContext);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Enter word or phrase to search for (up to 50 characters)"), this));
  auto* row = new QHBoxLayout;
  text_ = new QLineEdit(this);
  text_->setMaxLength(50);
  text_->setMinimumWidth(360);
  search_ = new QPushButton(QStringLiteral("Search"), this);
  search_->setDefault(true);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  // Buttons in a dialog are auto-default unless told otherwise, and one with the focus would then
  // take Enter away from Search.
  close_->setAutoDefault(false);
  saveCsv_ = new QPushButton(QStringLiteral("Save as CSV..."), this);
  saveCsv_->setAutoDefault(false);
  saveCsv_->setToolTip(QStringLiteral("Save the objects found as a CSV file"));
  progress_ = new QProgressBar(this);
  progress_->setFormat(QStringLiteral("Searching... %p%"));
  progress_->hide();
  row->addWidget(text_);
  row->addWidget(search_);
  row->addWidget(close_);
  row->addWidget(progress_, 1);
  row->addStretch();
  row->addWidget(saveCsv_);
  layout->addLayout(row);
  help_ = makeHelpLink(QStringLiteral("What is search?"), this, this);
  layout->addWidget(help_, 0, Qt::AlignLeft);
  QFont bold = font();
  bold.setBold(true);
  heading1_ = new QLabel(QStringLiteral("The following objects contain the search word or phrase listed above"), this);
  heading2_ = new QLabel(QStringLiteral("Click on the object you wish to display and press Close to display this item"), this);
  heading1_->setFont(bold);
  layout->addWidget(heading1_);
  layout->addWidget(heading2_);

  grid_ = new QTableView(this);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  grid_->setWordWrap(false);
  layout->addWidget(grid_, 1);
  // The first three columns stay in view: a second view over the same
  // model lies on the grid's left edge and scrolls with it up and down.
  frozen_ = new QTableView(grid_);
  // The keyboard focus stays with the main grid, whose current row decides which object is taken
  // on closing.
  frozen_->setFocusPolicy(Qt::NoFocus);
  frozen_->setWordWrap(false);
  frozen_->verticalHeader()->hide();
  frozen_->setSelectionBehavior(QAbstractItemView::SelectRows);
  frozen_->setSelectionMode(QAbstractItemView::SingleSelection);
  frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Both views need the same row height, or the frozen cells would drift away from the rows they
  // belong to.
  frozen_->verticalHeader()->setDefaultSectionSize(grid_->verticalHeader()->defaultSectionSize());
  frozen_->setStyleSheet(QStringLiteral("QTableView { border: none; border-right: 2px solid #8a8a8a; }"));
  // The frozen view is a child of the grid and so a sibling of its viewport; it has to lie above
  // the viewport to be seen.
  grid_->viewport()->stackUnder(frozen_);
  // Each scroll bar drives the other. This does not go round in circles, since setValue() emits
  // valueChanged only when the value really changes.
  connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, grid_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(grid_->verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    if (section < kFrozen) {
      frozen_->setColumnWidth(section, size);
      placeFrozen();
    }
  });
  showResults(false);

  connect(search_, &QPushButton::clicked, this, &QuickSearchDialog::search);
  connect(close_, &QPushButton::clicked, this, &QuickSearchDialog::closeScreen);
  connect(saveCsv_, &QPushButton::clicked, this, &QuickSearchDialog::saveResults);
  // With an interval of 0 the timer fires whenever the event loop has nothing else waiting, so
  // typing, painting and Close get their turn between slices.
  slice_.setInterval(0);
  connect(&slice_, &QTimer::timeout, this, &QuickSearchDialog::slice);
  resize(900, 220);
  text_->setFocus();
}

QuickSearchDialog::~QuickSearchDialog() {
  // The views let go of the model before it goes.
  grid_->setModel(nullptr);
  frozen_->setModel(nullptr);
}

// isHidden() tells whether the grid itself was hidden, so the answer also holds while the dialog
// is not yet on screen.
bool QuickSearchDialog::resultsShown() const { return !grid_->isHidden(); }

void QuickSearchDialog::showResults(bool on) {
  heading1_->setVisible(on);
  heading2_->setVisible(on);
  grid_->setVisible(on);
  saveCsv_->setVisible(on);
  // Grows a low dialog once there are rows to show: 900 x 220 becomes 1000 x 600, and 1200 x 300
  // becomes 1200 x 600. From a height of 520 the size is left as it is, and hiding the results
  // does not shrink it again.
  if (on && height() < 520) resize(std::max(width(), 1000), 600);
  if (on) placeFrozen();
}

// Lays the frozen view just right of the row header and inside the frame, as wide as the frozen
// columns together: widths of 100, 90 and 120 give 310. The height takes in the column header, so
// that the overlay's own header covers the grid's.
void QuickSearchDialog::placeFrozen() {
  int w = 0;
  for (int c = 0; c < kFrozen; ++c) w += grid_->columnWidth(c);
  frozen_->setGeometry(grid_->verticalHeader()->width() + grid_->frameWidth(), grid_->frameWidth(), w,
                       grid_->viewport()->height() + grid_->horizontalHeader()->height());
}

void QuickSearchDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  placeFrozen();
}

void QuickSearchDialog::search() {
  // A run in progress is left to finish; a second one does not replace it.
  if (run_) return;
  grid_->setModel(nullptr);
  frozen_->setModel(nullptr);
  model_.reset();
  results_.reset();
  xbase::Table* object = data::area("object");
  const QString term = searchTerm(text_->text());
  // Nothing typed finds nothing, without reading the collection.
  if (!object || term.isEmpty()) {
    results_.reset();
    finished();
    return;
  }
  // The default order, app_id, is not used here. The rows shown during the scan are in ascending
  // record order and finished() carries the highlight over by row number, so the final result must
  // keep that order.
  run_ = std::make_unique<SearchRun>(object, Matcher(quickSearchFields(), term, *object), std::string());
  // At least 1, because a progress bar with the range 0 to 0 shows a busy indicator instead of a
  // percentage.
  progress_->setRange(0, int(std::max<std::uint32_t>(1, run_->total())));
  progress_->setValue(0);
  progress_->show();
  search_->setEnabled(false);
  slice_.start();
}

// Tests batches of 2000 records until about 40 ms have passed. The clock is read only between
// batches, so a slice can run over by one: at 15 ms a batch, three are tested in 45 ms.
void QuickSearchDialog::slice() {
  if (!run_) return slice_.stop();
  QElapsedTimer clock;
  clock.start();
  bool done = false;
  while (!done && clock.elapsed() < 40) done = run_->step(2000);
  progress_->setValue(int(run_->tested()));
  if (!done) {
    showFirstMatches();
    return;
  }
  slice_.stop();
  // run_ must be empty before finished() is called: attachModel() enables saving only when no run
  // is left, and closeScreen() then takes the object from the result.
  std::unique_ptr<SearchRun> run = std::move(run_);
  std::unique_ptr<SearchResult> results;
  const xbase::Status s = run->finish(&results);
  // A failure of finish() is reported first, otherwise the first one met during the scan. Matches
  // found in spite of a damaged memo are still shown.
  reportIfFailed(s.ok() ? run->error() : s, QStringLiteral("SELECT * FROM object INTO CURSOR results"), kProgram,
                 __LINE__);
  results_ = std::move(results);
  finished();
}

// While the search runs, the objects found so far are shown from the
// collection itself; the finished search replaces them by its result, row
// for row, so a highlighted row stays highlighted.
void QuickSearchDialog::showFirstMatches() {
  xbase::Table* object = data::area("object");
  if (!run_ || !object || run_->found() == 0) return;
  // Only the rows of a running search are RecnoRows; without them this is the first match and the
  // model has to be built.
  auto* rows = model_ ? dynamic_cast<RecnoRows*>(model_->rows()) : nullptr;
  if (!rows) {
    grid_->setModel(nullptr);
    frozen_->setModel(nullptr);
    model_ = std::make_unique<GridModel>(quickSearchColumns(*object),
                                         std::make_unique<RecnoRows>(object, run_->matches()));
    attachModel();
    grid_->setCurrentIndex(model_->index(0, 0));
    return;
  }
  if (rows->count() == int(run_->found())) return;
  const int before = rows->count();
  // Takes the first and last new row: with 12 shown and 20 found, 12 and 19. The record numbers
  // change between the two calls, so the views add the rows and keep highlight and scroll
  // position.
  model_->beginAppend(before, int(run_->found()) - 1);
  rows->setRecnos(run_->matches());
  model_->endAppend();
}

void QuickSearchDialog::attachModel() {
  grid_->setModel(model_.get());
  frozen_->setModel(model_.get());
  // Shared, so a click in either view highlights the whole row. It must follow both setModel()
  // calls, as each gives its view a selection model of its own.
  frozen_->setSelectionModel(grid_->selectionModel());
  const int wide = grid_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 26;
  for (int c = 0; c < model_->columnCount(); ++c) {
    const int w = c == 8 || c == 9 ? wide : std::max(90, grid_->horizontalHeader()->sectionSizeHint(c));
    grid_->setColumnWidth(c, w);
    frozen_->setColumnWidth(c, w);
    frozen_->setColumnHidden(c, c >= kFrozen);
  }
  fitValueColumns(grid_, *model_);
  // Copied again because fitting the value columns may have changed the grid's widths.
  for (int c = 0; c < kFrozen; ++c) frozen_->setColumnWidth(c, grid_->columnWidth(c));
  showResults(true);
  saveCsv_->setEnabled(run_ == nullptr);  // what is found so far is not saved
}

void QuickSearchDialog::finished() {
  progress_->hide();
  search_->setEnabled(true);
  // Read before the model is taken away, which clears the current index.
  const int highlighted = model_ ? grid_->currentIndex().row() : -1;
  grid_->setModel(nullptr);
  frozen_->setModel(nullptr);
  model_.reset();
  if (!results_ || results_->count() == 0 || !results_->table()) {
    results_.reset();
    showResults(false);
    showStatus(QStringLiteral("No Objects Found that Match........"), 3);
    text_->setFocus();
    return;
  }
  model_ = std::make_unique<GridModel>(quickSearchColumns(*results_->table()),
                                       std::make_unique<ResultRows>(results_.get()));
  attachModel();
  // -1, for no highlight, becomes the first row. The model has at least one row here, which the
  // clamp needs for a valid range.
  grid_->setCurrentIndex(model_->index(std::clamp(highlighted, 0, model_->rowCount() - 1), 0));
  grid_->setFocus();
}

void QuickSearchDialog::saveResults() {
  if (model_) saveModelAsCsv(*model_, QStringLiteral("search results.csv"));
}

// Leaves the serial number of the highlighted object in _sn, or 0 when there is none. The row is
// read before the run, model and result are released, since it is found through them.
void QuickSearchDialog::closeScreen() {
  slice_.stop();
  globals()._sn = 0;
  if (run_ && model_ && grid_->currentIndex().isValid()) {
    // Closed while still searching: the highlighted object found so far.
    xbase::Table* object = data::area("object");
    const std::uint32_t rec = model_->recnoAt(grid_->currentIndex().row());
    if (object && rec && object->go(rec).ok()) globals()._sn = int(object->getNumber("serialno"));
  }
  run_.reset();
  // For a finished search; without a current row, the first one is taken.
  if (results_ && model_ && !globals()._sn) globals()._sn = results_->serialno(std::max(0, grid_->currentIndex().row()));
  grid_->setModel(nullptr);
  frozen_->setModel(nullptr);
  model_.reset();
  results_.reset();
  clearHelpContext(this);
  accept();
}

// Escape ends up here and so closes just as the Close button does. Both ways accept the dialog, so
// a caller learns the choice from _sn and not from the dialog's return code.
void QuickSearchDialog::reject() { closeScreen(); }

bool QuickSearchDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == help_ && event->type() == QEvent::MouseButtonRelease) {
    openHelp(kHelpContext);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace lumivel::search
