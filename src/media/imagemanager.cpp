#include "media/imagemanager.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "data/tables.h"
#include "errors/errhand.h"
#include "media/imagelinks.h"
#include "media/objectgridmodel.h"
#include "objects/images/object_images.h"
#include "objects/images/slot_view.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "xbase/table.h"

namespace lumivel::media {

namespace {

constexpr int kHelpObjectImages = 4500;
constexpr int kHelpTroubleshoot = 5900;
const QString kProgram = QStringLiteral("imagemanager");

QLabel* helpLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setCursor(Qt::PointingHandCursor);
  QFont f = l->font();
  f.setUnderline(true);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: #1a4f9c;"));
  return l;
}

}  // namespace

// ---- FrozenColumnsView ----------------------------------------------------------

FrozenColumnsView::FrozenColumnsView(int frozen, QWidget* parent)
    : QTableView(parent), count_(frozen), frozen_(new QTableView(this)) {
  frozen_->setObjectName(QStringLiteral("frozenColumns"));
  frozen_->setFocusPolicy(Qt::NoFocus);
  frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setHorizontalScrollMode(ScrollPerPixel);
  frozen_->setVerticalScrollMode(ScrollPerPixel);
  frozen_->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
  setHorizontalScrollMode(ScrollPerPixel);
  setVerticalScrollMode(ScrollPerPixel);
  viewport()->stackUnder(frozen_);
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    if (section < count_) {
      frozen_->setColumnWidth(section, size);
      updateFrozenGeometry();
    }
  });
  connect(verticalHeader(), &QHeaderView::sectionResized, this,
          [this](int section, int, int size) { frozen_->setRowHeight(section, size); });
  connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
          &QAbstractSlider::setValue);
}

void FrozenColumnsView::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  frozen_->setModel(model);
  frozen_->setSelectionModel(selectionModel());
  frozen_->setSelectionBehavior(selectionBehavior());
  frozen_->setSelectionMode(selectionMode());
  frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
  frozen_->verticalHeader()->setMinimumWidth(verticalHeader()->minimumWidth());
  connect(model, &QAbstractItemModel::modelReset, this, &FrozenColumnsView::syncColumns);
  syncColumns();
  frozen_->show();
}

void FrozenColumnsView::syncColumns() {
  if (!model()) return;
  for (int c = 0; c < model()->columnCount(); ++c) {
    frozen_->setColumnHidden(c, c >= count_);
    if (c < count_) frozen_->setColumnWidth(c, columnWidth(c));
  }
  updateFrozenGeometry();
}

void FrozenColumnsView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  updateFrozenGeometry();
}

void FrozenColumnsView::updateFrozenGeometry() {
  int width = 0;
  for (int c = 0; c < count_; ++c) width += columnWidth(c);
  frozen_->setGeometry(frameWidth(), frameWidth(), verticalHeader()->width() + width,
                       viewport()->height() + horizontalHeader()->height());
}

QModelIndex FrozenColumnsView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  QModelIndex current = QTableView::moveCursor(action, modifiers);
  int frozenWidth = 0;
  for (int c = 0; c < count_; ++c) frozenWidth += columnWidth(c);
  if (action == MoveLeft && current.column() >= count_ && visualRect(current).topLeft().x() < frozenWidth) {
    const int value = horizontalScrollBar()->value() + visualRect(current).topLeft().x() - frozenWidth;
    horizontalScrollBar()->setValue(value);
  }
  return current;
}

void FrozenColumnsView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (index.column() >= count_) QTableView::scrollTo(index, hint);
  else if (index.isValid()) QTableView::scrollTo(model()->index(index.row(), std::min(count_, model()->columnCount() - 1)), hint);
}

// ---- ImageManager -----------------------------------------------------------------

ImageManager::ImageManager(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("imagemanager"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
  setWindowTitle(QStringLiteral("Object Image Manager for ") + globals().global + QStringLiteral(" Collection"));
  setHelpContext(this, kHelpContext);

  // Opening makes the first object (in the table's order) current.
  if (xbase::Table* t = data::area("object"))
    reportIfFailed(t->goTop(), QStringLiteral("GO TOP"), kProgram, __LINE__);
  stoimage();
  data::objectChanged();

  model_ = new ObjectGridModel(this);
  grid_ = new FrozenColumnsView(3, this);
  grid_->setObjectName(QStringLiteral("grid"));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setAlternatingRowColors(true);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 8);
  grid_->verticalHeader()->setMinimumWidth(24);
  grid_->setModel(model_);
  const int widths[] = {60, 90, 90};
  for (int c = 0; c < model_->columnCount(); ++c) grid_->setColumnWidth(c, c < 3 ? widths[c] : 140);
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now) { goToRow(now.row()); });

  auto* pictures = new QGridLayout;
  auto* hint = new QLabel(QStringLiteral("Click on picture to view larger image"), this);
  hint->setAlignment(Qt::AlignCenter);
  for (int slot = 1; slot <= 3; ++slot) {
    auto* view = new SlotView(slot, QString::fromLatin1(kMissingNoticeAddPicture), this);
    view->setObjectName(QStringLiteral("slot%1").arg(slot));
    view->setMinimumSize(200, 160);
    slots_[slot - 1] = view;
    connect(view, &SlotView::linkChanged, this, [this] { objectChanged(); });
    const int col = (slot - 1) * 2;
    pictures->addWidget(view, 0, col);
    auto* buttons = new QVBoxLayout;
    for (const QString& caption : {QStringLiteral("Add Picture %1"), QStringLiteral("Delete Picture %1"),
                                   QStringLiteral("Caption %1")}) {
      auto* b = new QPushButton(caption.arg(slot), this);
      b->setAutoDefault(false);
      buttons->addWidget(b);
      if (caption.startsWith(QLatin1String("Add")))
        connect(b, &QPushButton::clicked, this, [this, slot] { addPicture(slot); });
      else if (caption.startsWith(QLatin1String("Delete")))
        connect(b, &QPushButton::clicked, this, [this, slot] { deletePicture(slot); });
      else
        connect(b, &QPushButton::clicked, this, [this, slot] { editCaption(slot); });
    }
    pictures->addLayout(buttons, 1, col);
    if (slot < 3) {
      auto* swapButton = new QPushButton(QStringLiteral("<-Swap->"), this);
      swapButton->setObjectName(QStringLiteral("swap%1").arg(slot));
      swapButton->setAutoDefault(false);
      swapButton->setToolTip(QStringLiteral("Click here to swap picture %1 and picture %2").arg(slot).arg(slot + 1));
      connect(swapButton, &QPushButton::clicked, this, [this, slot] { swap(slot); });
      pictures->addWidget(swapButton, 0, col + 1, Qt::AlignCenter);
    }
  }
  for (int c = 0; c < 5; c += 2) pictures->setColumnStretch(c, 1);

  auto* links = new QPushButton(QStringLiteral("View Links"), this);
  links->setAutoDefault(false);
  connect(links, &QPushButton::clicked, this, &ImageManager::viewLinks);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setAutoDefault(false);
  close->setShortcut(Qt::Key_Escape);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  helpImages_ = helpLabel(QStringLiteral("What are Object Images?"), this);
  helpImages_->setObjectName(QStringLiteral("helpImages"));
  helpTrouble_ = helpLabel(QStringLiteral("How do I troubleshoot image problems?"), this);
  helpTrouble_->setObjectName(QStringLiteral("helpTrouble"));
  helpImages_->installEventFilter(this);
  helpTrouble_->installEventFilter(this);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(helpImages_);
  bottom->addSpacing(16);
  bottom->addWidget(helpTrouble_);
  bottom->addStretch(1);
  bottom->addWidget(links);
  bottom->addWidget(close);

  auto* v = new QVBoxLayout(this);
  v->addWidget(grid_, 1);
  v->addWidget(hint);
  v->addLayout(pictures);
  v->addLayout(bottom);
  resize(980, 680);

  if (model_->rowCount() > 0) {
    grid_->selectionModel()->setCurrentIndex(model_->index(0, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  refreshSlots();
}

QPushButton* ImageManager::button(const QString& caption) const {
  for (auto* b : findChildren<QPushButton*>())
    if (QString(b->text()).remove(u'&') == caption) return b;
  return nullptr;
}

void ImageManager::goToRow(int row) {
  xbase::Table* t = data::area("object");
  const std::uint32_t recno = model_->recnoAt(row);
  if (!t || recno == 0) return;
  if (!reportIfFailed(t->go(recno), QStringLiteral("GO %1").arg(recno), kProgram, __LINE__)) return;
  model_->setCurrentRow(row);
  stoimage();
  refreshSlots();
  data::objectChanged();
}

void ImageManager::refreshSlots() {
  for (SlotView* v : slots_) v->refresh();
}

void ImageManager::objectChanged() {
  stoimage();
  refreshSlots();
  model_->refreshRow(grid_->currentIndex().row());
  data::objectChanged();
}

void ImageManager::addPicture(int slot) {
  ::lumivel::addPicture(slot);
  objectChanged();
}

void ImageManager::deletePicture(int slot) {
  ::lumivel::deletePicture(slot);
  objectChanged();
}

void ImageManager::editCaption(int slot) {
  editCaptionOfSlot(slot);
  model_->refreshRow(grid_->currentIndex().row());
  data::objectChanged();
}

void ImageManager::swap(int first) {
  swapPictures(first);
  objectChanged();
}

void ImageManager::viewLinks() {
  imagelinks();
  objectChanged();
}

bool ImageManager::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && (watched == helpImages_ || watched == helpTrouble_)) {
    openHelp(watched == helpImages_ ? kHelpObjectImages : kHelpTroubleshoot);
    setHelpContext(this, kHelpContext);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void registerImageManager() {
  registerScreen(QStringLiteral("imagemanager"), [] { return new ImageManager; });
}

}  // namespace lumivel::media
