#include "search/browse.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "data/captions.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "objects/objecttables.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "search/csv.h"
#include "search/gridmodel.h"

namespace lumivel::search {

namespace {

const QString kProgram = QStringLiteral("gridform");
// How far a sort by category looks for the current object's new row.
constexpr int kFindCurrentWithin = 5000;

// Cells of long texts are edited in a multi-line box, amounts in an
// amount box.
class CellDelegate : public QStyledItemDelegate {
 public:
  CellDelegate(const GridModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const Column& c = model_->columns()[std::size_t(index.column())];
    xbase::Table* t = model_->rows()->table();
    if (c.kind == Column::Kind::Money) {
      auto* box = new QDoubleSpinBox(parent);
      box->setRange(-999999999.99, 999999999.99);
      box->setDecimals(2);
      box->setPrefix(QStringLiteral("$"));
      box->setGroupSeparatorShown(true);
      box->setButtonSymbols(QAbstractSpinBox::NoButtons);
      box->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
      return box;
    }
    const int i = t ? t->fieldIndex(c.field.toStdString()) : -1;
    if (i >= 0 && t->fields()[i].type == xbase::FieldType::Memo) {
      auto* box = new QPlainTextEdit(parent);
      box->setTabChangesFocus(true);
      return box;
    }
    auto* w = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(w); line && i >= 0) line->setMaxLength(t->fields()[i].length);
    return w;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QPlainTextEdit*>(editor)) box->setPlainText(index.data(Qt::EditRole).toString());
    else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) spin->setValue(index.data(Qt::EditRole).toDouble());
    else QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QPlainTextEdit*>(editor)) {
      if (box->toPlainText() != index.data(Qt::EditRole).toString()) model->setData(index, box->toPlainText());
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
      model->setData(index, spin->value());
    } else {
      QStyledItemDelegate::setModelData(editor, model, index);
    }
  }
  // Enter confirms a long text as it confirms every other cell (the base
  // class passes it to a multi-line box, which would store a line break);
  // Shift+Enter starts a new line.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* box = qobject_cast<QPlainTextEdit*>(object);
    if (box && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
          !(key->modifiers() & Qt::ShiftModifier)) {
        emit commitData(box);
        emit closeEditor(box, QAbstractItemDelegate::NoHint);
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    QRect r = option.rect;
    // A long text gets room for a few lines below its cell.
    if (qobject_cast<QPlainTextEdit*>(editor)) r.setHeight(std::max(r.height(), 110));
    editor->setGeometry(r);
  }

 private:
  const GridModel* model_;
};

QTableView* makeGrid(QWidget* parent, GridModel* model) {
  auto* grid = new QTableView(parent);
  grid->setModel(model);
  grid->setItemDelegate(new CellDelegate(model, grid));
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  grid->setWordWrap(false);
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setSectionsClickable(true);
  grid->horizontalHeader()->setHighlightSections(false);
  grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  const int em = grid->fontMetrics().horizontalAdvance(QLatin1Char('M'));
  for (int c = 0; c < model->columnCount(); ++c) {
    const Column& col = model->columns()[std::size_t(c)];
    int w = col.field == QLatin1String("id_own") ? em * 12 : c == 0 ? em * 5 : em * 14;
    if (col.field == QLatin1String("descriptio") || col.field == QLatin1String("type")) w = em * 20;
    grid->setColumnWidth(c, w);
  }
  fitValueColumns(grid, *model);
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  return grid;
}

void refreshObjectForms() { runProcedure(QStringLiteral("objectrefreshpages")); }

QPushButton* addSaveButton(QWidget* parent, QHBoxLayout* bar) {
  auto* b = new QPushButton(QStringLiteral("Save as CSV..."), parent);
  b->setToolTip(QStringLiteral("Save the grid as a CSV file"));
  b->setAutoDefault(false);
  bar->addWidget(b);
  return b;
}

void offerSaveInMenu(QTableView* grid, QWidget* owner, const std::function<void()>& save) {
  QObject::connect(grid, &QWidget::customContextMenuRequested, owner, [grid, save](const QPoint& at) {
    QMenu menu(grid);
    menu.addAction(QStringLiteral("Save as CSV..."), save);
    menu.exec(grid->viewport()->mapToGlobal(at));
  });
}

// The foot of a browse screen, added to `layout`: "Save as CSV..." (offered
// in the grid's context menu too) and, at the right, "Close".
void addGridFoot(QWidget* screen, QBoxLayout* layout, QTableView* grid, const std::function<void()>& save,
                 const std::function<void()>& close) {
  auto* bar = new QHBoxLayout;
  QPushButton* saveButton = addSaveButton(screen, bar);
  bar->addStretch();
  auto* closeButton = new QPushButton(QStringLiteral("Close"), screen);
  closeButton->setAutoDefault(false);
  bar->addWidget(closeButton);
  layout->addLayout(bar);
  QObject::connect(saveButton, &QPushButton::clicked, screen, save);
  offerSaveInMenu(grid, screen, save);
  QObject::connect(closeButton, &QPushButton::clicked, screen, close);
}

}  // namespace

std::vector<Column> browseColumns(bool byCategory) {
  using K = Column::Kind;
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter, right = Qt::AlignRight | Qt::AlignVCenter;
  const bool own = byCategory && data::preference("use_number");
  std::vector<Column> c{
      {QStringLiteral("Id"), own ? QStringLiteral("id_own") : QStringLiteral("id"), own ? K::Text : K::Number, 0,
       false, own ? left : right},
      {byCategory ? data::fieldCaption("cat", data::CaptionForm::Plain) : QStringLiteral("Category"),
       QStringLiteral("category"), K::Text, 0, true, left},
      {byCategory ? data::fieldCaption("scat", data::CaptionForm::Plain) : QStringLiteral("Subcategory"),
       QStringLiteral("subcat"), K::Text, 0, true, left},
      {QStringLiteral("Description"), QStringLiteral("descriptio"), K::Text, byCategory ? 25 : 0, !byCategory, left},
      {QStringLiteral("Value"), QStringLiteral("value"), K::Money, 0, true, right},
      {QStringLiteral("Type"), QStringLiteral("type"), K::Text, 25, false, left},
  };
  const std::pair<const char*, const char*> rest[] = {
      {"Origin", "origin"},   {"Material", "material"}, {"Measurements", "measure"}, {"Inscription", "inscript"},
      {"Features", "features"}, {"Title", "title"},     {"Subject", "subject"},      {"Date", "date"},
      {"Maker", "maker"},     {"Condition", "condition"}, {"Provenance", "provenance"}};
  for (const auto& [heading, field] : rest)
    c.push_back({QString::fromLatin1(heading), QString::fromLatin1(field), K::Text, 0, true, left});
  for (int i = 1; i <= 8; ++i)
    c.push_back({QStringLiteral("Flex%1").arg(i), QStringLiteral("flex%1").arg(i), K::Text, 0, true, left});
  return c;
}

std::vector<std::uint32_t> objectsOfCategory(xbase::Table* t, const QString& name) {
  std::vector<std::uint32_t> out;
  if (!t || !data::storable(name)) return out;
  const std::string key = data::toTableText(name);
  const data::Position back(t);
  const std::string order = t->order();
  bool tagged = false;
  for (const xbase::TagDef& tag : t->tags())
    if (QString::fromStdString(tag.name).compare(QLatin1String("category"), Qt::CaseInsensitive) == 0) tagged = true;
  xbase::Status s;
  if (tagged && t->setOrder("category").ok()) {
    // The whole key, padded to the field, so "Art" does not find "Artwork".
    const int i = t->fieldIndex("category");
    std::string padded = key;
    if (i >= 0 && padded.size() < t->fields()[i].length) padded.resize(t->fields()[i].length, ' ');
    if (t->seek(xbase::Value(padded))) {
      while (!t->eof() && t->trimmed("category") == key) {
        out.push_back(t->recno());
        s = t->skip(1);
        if (!s.ok()) break;
      }
    }
    std::sort(out.begin(), out.end());  // order of entry
    reportIfFailed(t->setOrder(order), QStringLiteral("SET ORDER TO"), kProgram, __LINE__);
  } else {
    s = data::forEachRecord(t, [&](xbase::Table& r) {
      if (r.trimmed("category") == key) out.push_back(r.recno());
      return true;
    });
    std::sort(out.begin(), out.end());
  }
  reportIfFailed(s, QStringLiteral("SELECT object"), kProgram, __LINE__);
  reportIfFailed(back.restore(t), QStringLiteral("GO"), kProgram, __LINE__);
  return out;
}

// ---- Browse Objects ------------------------------------------------------------------

BrowseObjectsScreen::BrowseObjectsScreen(bool redHeadings, QWidget* parent) : QWidget(parent) {
  setObjectName(redHeadings ? QStringLiteral("gridform2") : QStringLiteral("gridform1"));
  setWindowTitle(redHeadings ? QStringLiteral("Browse Objects-Click on Red Column Headings to sort by that column")
                             : QStringLiteral("Browse Objects"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
  model_ = new GridModel(browseColumns(false), std::make_unique<OrderedRows>(objectTable()), this);
  if (redHeadings)
    for (int c : {0, 1}) model_->setHeadingColour(c, Qt::red);
  auto* layout = new QVBoxLayout(this);
  grid_ = makeGrid(this, model_);
  layout->addWidget(grid_, 1);
  addGridFoot(this, layout, grid_, [this] { saveCsv(); }, [this] { closeScreen(); });
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WidgetWithChildrenShortcut);
  connect(esc, &QShortcut::activated, this, &BrowseObjectsScreen::closeScreen);
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &BrowseObjectsScreen::headingClicked);
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now) { currentRowChanged(now.row()); });
  connect(model_, &GridModel::recordWritten, this, [this](std::uint32_t recno) {
    written(recno, grid_->currentIndex().column());
  });
  selectCurrentObject();
  resize(1000, 560);
}

BrowseObjectsScreen::~BrowseObjectsScreen() = default;

void BrowseObjectsScreen::selectCurrentObject() {
  // The grid marks the collection's current object when its row is known
  // within reach; the object stays current either way.
  xbase::Table* t = objectTable();
  if (!t || t->eof()) return;
  const std::uint32_t current = t->recno();
  int row = model_->rows()->rowOf(current);
  if (row < 0) {
    for (int r = 0; r < std::min(model_->rowCount(), kFindCurrentWithin); ++r)
      if (model_->recnoAt(r) == current) {
        row = r;
        break;
      }
  }
  if (row < 0) return;
  selecting_ = true;
  grid_->setCurrentIndex(model_->index(row, std::max(0, grid_->currentIndex().column())));
  grid_->scrollTo(grid_->currentIndex());
  selecting_ = false;
  // The grid reads through its own cursor: the object never left.
}

void BrowseObjectsScreen::currentRowChanged(int row) {
  if (selecting_ || row < 0) return;
  xbase::Table* t = objectTable();
  if (!t) return;
  if (model_->rows()->go(row)) refreshObjectForms();
}

void BrowseObjectsScreen::headingClicked(int column) {
  xbase::Table* t = objectTable();
  if (!t || (column != 0 && column != 1)) return;
  if (column == 0) {
    reportIfFailed(t->setOrder("id"), QStringLiteral("SET ORDER TO id"), kProgram, __LINE__);
    reportIfFailed(t->goTop(), QStringLiteral("GO TOP"), kProgram, __LINE__);
  } else {
    const bool eof = t->eof();
    const std::uint32_t current = t->recno();
    reportIfFailed(t->setOrder("category"), QStringLiteral("SET ORDER TO category"), kProgram, __LINE__);
    if (!eof) reportIfFailed(t->go(current), QStringLiteral("GO"), kProgram, __LINE__);
  }
  model_->reload();
  selectCurrentObject();
  if (column == 0) grid_->scrollToTop();
  runProcedure(QStringLiteral("objectorderchanged"));
}

void BrowseObjectsScreen::written(std::uint32_t, int column) {
  xbase::Table* t = objectTable();
  // A new category moves the object in the category order.
  if (t && column == 1 && QString::fromStdString(t->order()).compare(QLatin1String("category"), Qt::CaseInsensitive) == 0) {
    model_->reload();
    selectCurrentObject();
    runProcedure(QStringLiteral("objectorderchanged"));
  }
  refreshObjectForms();
}

void BrowseObjectsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_) return;
  placed_ = true;
  // In the main window: as large as the grid wants within the work area, centred.
  QTimer::singleShot(0, this, [this] {
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    if (!area) return;
    const QSize room = area->viewport()->size();
    const QSize want = QSize(1000, 560).boundedTo(room - QSize(16, 16));
    sub->resize(want);
    sub->move((room.width() - want.width()) / 2, (room.height() - want.height()) / 2);
  });
}

void BrowseObjectsScreen::saveCsv() { saveModelAsCsv(*model_, QStringLiteral("objects.csv")); }

void BrowseObjectsScreen::closeScreen() {
  if (QWidget* editor = QApplication::focusWidget(); editor && grid_->isAncestorOf(editor)) grid_->setFocus();
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
  else close();
}

// ---- Browse Objects by Category ---------------------------------------------------------

BrowseByCategoryDialog::BrowseByCategoryDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                    Qt::WindowMaximizeButtonHint) {
  setObjectName(QStringLiteral("frmBrowseByCategory"));
  setModal(true);
  setWindowTitle(QStringLiteral("Browse Objects"));
  ownNumbers_ = data::preference("use_number");
  auto rows = std::make_unique<RecnoRows>(objectTable(), std::vector<std::uint32_t>{});
  rows_ = rows.get();
  model_ = new GridModel(browseColumns(true), std::move(rows), this);

  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  auto* panel = new QVBoxLayout;
  heading_ = new QLabel(data::fieldCaption("cat", data::CaptionForm::Plain) + QStringLiteral(" Click to View"), this);
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);
  categories_ = new QListWidget(this);
  categories_->setFixedWidth(std::max(200, heading_->sizeHint().width() + 10));
  panel->addWidget(heading_);
  panel->addWidget(categories_, 1);
  body->addLayout(panel);
  grid_ = makeGrid(this, model_);
  body->addWidget(grid_, 1);
  layout->addLayout(body, 1);
  addGridFoot(this, layout, grid_, [this] { saveCsv(); }, [this] { closeScreen(); });
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &BrowseByCategoryDialog::headingClicked);
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now) { currentRowChanged(now.row()); });
  connect(model_, &GridModel::recordWritten, this, [this] {
    // A changed category may move the object out of the one shown.
    if (grid_->currentIndex().column() == 1) fill();
  });
  connect(categories_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!filling_) chooseCategory(row);
  });

  // The category list in name order.
  if (xbase::Table* cat = data::area("category")) {
    const std::string order = cat->order();
    const bool eof = cat->eof();
    const std::uint32_t rec = cat->recno();
    reportIfFailed(cat->setOrder("category"), QStringLiteral("SET ORDER TO category"), kProgram, __LINE__);
    reportIfFailed(data::forEachRecord(cat,
                                       [this](xbase::Table& r) {
                                         categories_->addItem(data::fieldText(&r, "category"));
                                         return true;
                                       }),
                   QStringLiteral("SELECT category"), kProgram, __LINE__);
    (void)cat->setOrder(order);  // the list's own order, set a moment ago
    if (!eof) (void)cat->go(rec);
  }
  resize(1100, 620);
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
  if (categories_->count() > 0) categories_->setCurrentRow(0);
}

BrowseByCategoryDialog::~BrowseByCategoryDialog() = default;

QString BrowseByCategoryDialog::chosenCategory() const {
  QListWidgetItem* i = categories_->currentItem();
  return i ? i->text() : QString();
}

void BrowseByCategoryDialog::chooseCategory(int row) {
  if (row != categories_->currentRow()) {
    filling_ = true;
    categories_->setCurrentRow(row);
    filling_ = false;
  }
  byNumber_ = false;
  fill();
}

void BrowseByCategoryDialog::fill() {
  xbase::Table* t = objectTable();
  std::vector<std::uint32_t> recnos = objectsOfCategory(t, chosenCategory());
  if (byNumber_ && t) {
    // By the number shown: id_own (as its tag, without case) or id.
    std::vector<std::pair<QString, std::uint32_t>> keyed;
    std::vector<std::pair<double, std::uint32_t>> numbered;
    for (std::uint32_t r : recnos) {
      if (!t->go(r).ok()) continue;
      if (ownNumbers_) keyed.emplace_back(data::fieldText(t, "id_own").toUpper(), r);
      else numbered.emplace_back(t->getNumber("id"), r);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::stable_sort(numbered.begin(), numbered.end(), [](auto& a, auto& b) { return a.first < b.first; });
    recnos.clear();
    for (auto& k : keyed) recnos.push_back(k.second);
    for (auto& n : numbered) recnos.push_back(n.second);
  }
  const int column = std::max(0, grid_->currentIndex().column());
  const std::uint32_t current = t && !t->eof() ? t->recno() : 0;
  rows_->setRecnos(std::move(recnos));
  model_->reload();
  // The row of the current object stays chosen when it is listed, else the first.
  int row = rows_->rowOf(current);
  if (row < 0 && model_->rowCount() > 0) row = 0;
  if (row >= 0) {
    grid_->setCurrentIndex(model_->index(row, column));
    currentRowChanged(row);
  }
}

void BrowseByCategoryDialog::currentRowChanged(int row) {
  if (row >= 0) (void)rows_->go(row);  // the row's object becomes current; a failed move keeps the last
}

void BrowseByCategoryDialog::headingClicked(int column) {
  if (column == 0) {
    byNumber_ = true;
    fill();
    if (model_->rowCount() > 0) {
      grid_->setCurrentIndex(model_->index(0, 0));
      currentRowChanged(0);
    }
  } else if (column == 1) {
    byNumber_ = false;
    fill();
  }
}

void BrowseByCategoryDialog::saveCsv() { saveModelAsCsv(*model_, chosenCategory() + QStringLiteral(".csv")); }

void BrowseByCategoryDialog::closeScreen() {
  grid_->setFocus();  // an open cell editor writes its change
  if (xbase::Table* t = objectTable()) {
    const bool eof = t->eof();
    const std::uint32_t current = t->recno();
    reportIfFailed(t->setOrder(ownNumbers_ ? "id_own" : "id"), QStringLiteral("SET ORDER TO"), kProgram, __LINE__);
    if (!eof) reportIfFailed(t->go(current), QStringLiteral("GO"), kProgram, __LINE__);
  }
  accept();
}

void BrowseByCategoryDialog::reject() { closeScreen(); }

}  // namespace lumivel::search
