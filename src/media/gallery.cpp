#include "media/gallery.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "data/tables.h"
#include "data/sparserows.h"
#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "xbase/cursor.h"
#include "xbase/table.h"

namespace lumivel::media {

namespace {

constexpr int kMaxCachedRows = 3000;
const QString kProgram = QStringLiteral("gallery");

QString memo(const xbase::Cursor& t, const char* field) {
  QString out;
  // An unreadable memo shows blank in a thumbnail caption; the form reports it.
  (void)data::memoText(&t, field, &out);
  return out;
}

ThumbSize storeSize(GalleryModel::Size s) { return s == GalleryModel::Size::Large ? ThumbSize::Large : ThumbSize::Normal; }

}  // namespace

// ---- GalleryModel ----------------------------------------------------------------

GalleryModel::GalleryModel(QObject* parent)
    : QAbstractListModel(parent), rows_(kMaxCachedRows), loader_(new ThumbnailLoader(this)) {
  connect(loader_, &ThumbnailLoader::ready, this, &GalleryModel::thumbnailReady);
  reload();
}

QPixmap GalleryModel::unreadable(int edge, const QString& why) {
  // The frame of the placeholder in a warning colour, with the reason.
  QPixmap p(edge, edge);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(196, 84, 64), 1.5, Qt::DashLine));
  g.setBrush(QColor(250, 238, 234));
  g.drawRoundedRect(QRectF(4, 4, edge - 8, edge - 8), 6, 6);
  QFont f = g.font();
  f.setPixelSize(std::max(9, edge / 9));
  g.setFont(f);
  g.setPen(QColor(150, 50, 36));
  g.drawText(QRectF(8, 8, edge - 16, edge - 16), Qt::AlignCenter | Qt::TextWordWrap, why);
  return p;
}

QPixmap GalleryModel::placeholder(int edge) {
  QPixmap p(edge, edge);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(190, 196, 204), 1.5));
  g.setBrush(QColor(236, 239, 243));
  g.drawRoundedRect(QRectF(4, 4, edge - 8, edge - 8), 6, 6);
  // A small landscape: a sun over two hills.
  const qreal u = edge / 10.0;
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(200, 206, 214));
  g.drawEllipse(QPointF(6.6 * u, 3.6 * u), 0.9 * u, 0.9 * u);
  QPolygonF hills;
  hills << QPointF(1.6 * u, 7.6 * u) << QPointF(4 * u, 4.6 * u) << QPointF(5.6 * u, 6.4 * u) << QPointF(6.6 * u, 5.4 * u)
        << QPointF(8.4 * u, 7.6 * u);
  g.drawPolygon(hills);
  return p;
}

int GalleryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

void GalleryModel::reload() {
  beginResetModel();
  rows_.reset();
  ownNumbers_ = data::preference("use_number");
  cursor_.reset();  // the collection or the table's order may have changed
  xbase::Cursor* c = cursor_.get();
  if (!filter_.active()) {
    matches_.reset();
    count_ = c ? int(c->liveCount()) : 0;
  } else {
    matches_.emplace();
    if (c) {
      const QString text = filter_.text.trimmed();
      const xbase::Status s = data::forEachRecord(c, [&](xbase::Cursor& r) {
        if (!filter_.category.isEmpty() && data::fieldText(&r, "category").compare(filter_.category, Qt::CaseInsensitive) != 0)
          return true;
        if (!filter_.location.isEmpty() && data::fieldText(&r, "location").compare(filter_.location, Qt::CaseInsensitive) != 0)
          return true;
        if (!text.isEmpty() && !memo(r, "type").contains(text, Qt::CaseInsensitive) &&
            !memo(r, "descriptio").contains(text, Qt::CaseInsensitive))
          return true;
        matches_->push_back(r.recno());
        return true;
      });
      reportIfFailed(s, QStringLiteral("gallery filter"), kProgram, __LINE__);
    }
    count_ = int(matches_->size());
  }
  positions_.reset(count_);
  endResetModel();
}

void GalleryModel::setFilter(const Filter& filter) {
  filter_ = filter;
  reload();
}

void GalleryModel::setThumbSize(Size size) {
  if (size == size_) return;
  size_ = size;
  pixmaps_.clear();
  if (count_ > 0) emit dataChanged(index(0), index(count_ - 1), {Qt::DecorationRole});
}

bool GalleryModel::locate(xbase::Cursor* c, int r) const {
  if (matches_) return c->go((*matches_)[size_t(r)]).ok();
  return positions_.go(c, r);
}

const GalleryModel::Row* GalleryModel::row(int r) const {
  if (r < 0 || r >= count_) return nullptr;
  if (const Row* known = rows_.find(r)) return known;
  xbase::Cursor* t = cursor_.get();
  if (!t) return nullptr;
  return rows_.read(r, [&](Row* row) {
    if (!locate(t, r)) return false;
    row->recno = t->recno();
    row->serialno = t->getNumber("serialno");
    row->number = ownNumbers_ ? data::fieldText(t, "id_own") : QString::number(qint64(t->getNumber("id")));
    row->type = memo(*t, "type").simplified();
    row->picture = memo(*t, "image1").trimmed();
    return true;
  });
}

QVariant GalleryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Row* r = row(index.row());
  if (!r) return {};
  switch (role) {
    case Qt::DisplayRole: {
      const QString type = r->type.size() > 40 ? r->type.left(39) + QStringLiteral("…") : r->type;
      return r->number + QLatin1Char('\n') + type;
    }
    case Qt::ToolTipRole: {
      const QString state = broken_.value(r->picture);
      return r->number + QStringLiteral("  ") + r->type +
             (r->picture.isEmpty() ? QString() : QLatin1Char('\n') + r->picture) +
             (state.isEmpty() ? QString() : QStringLiteral(" (") + state + QLatin1Char(')'));
    }
    case PictureStateRole:
      if (r->picture.isEmpty()) return QStringLiteral("no picture");
      return broken_.value(r->picture);
    case SerialRole:
      return r->serialno;
    case PictureRole:
      return r->picture;
    case RecnoRole:
      return r->recno;
    case Qt::DecorationRole: {
      const int edge = int(size_);
      if (r->picture.isEmpty()) return placeholder(edge);
      const QString k = QString::number(edge) + QLatin1Char(':') + r->picture;
      if (QPixmap* p = pixmaps_.object(k)) return *p;
      const_cast<ThumbnailLoader*>(loader_)->request(r->picture, storeSize(size_));
      return placeholder(edge);
    }
    default:
      return {};
  }
}

void GalleryModel::thumbnailReady(const QString& path, ThumbSize size, const QImage& image) {
  if (size != storeSize(size_)) return;
  const int edge = int(size_);
  QPixmap p = placeholder(edge);
  if (image.isNull()) {
    // Not the "no picture" placeholder: the link names a file that is
    // missing, or one that is no picture.
    // (A missing file keeps the placeholder; its state says so.)
    const bool there = QFileInfo(path).isFile();
    broken_.insert(path, there ? QStringLiteral("cannot be read") : QStringLiteral("file not found"));
    if (there) p = unreadable(edge, QStringLiteral("cannot be read"));
  } else {
    broken_.remove(path);
    // Centred in a square, so every caption sits on the same line.
    const QImage fitted = image.width() > edge || image.height() > edge
                              ? image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image;
    p = QPixmap(edge, edge);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.drawImage((edge - fitted.width()) / 2, (edge - fitted.height()) / 2, fitted);
  }
  pixmaps_.insert(QString::number(edge) + QLatin1Char(':') + path, new QPixmap(p));
  for (auto it = rows_.rows().cbegin(); it != rows_.rows().cend(); ++it)
    if (it.value().picture == path) emit dataChanged(index(it.key()), index(it.key()), {Qt::DecorationRole});
}

// ---- GalleryScreen -------------------------------------------------------------------

GalleryScreen::GalleryScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("gallery"));
  setWindowTitle(QStringLiteral("Picture Gallery of the ") + globals().global + QStringLiteral(" Collection"));
  model_ = new GalleryModel(this);

  category_ = new QComboBox(this);
  category_->setObjectName(QStringLiteral("category"));
  location_ = new QComboBox(this);
  location_->setObjectName(QStringLiteral("location"));
  category_->addItem(QString::fromLatin1(kAllCategories));
  location_->addItem(QString::fromLatin1(kAllLocations));
  for (auto [box, alias, field] : {std::tuple{category_, "category", "category"}, std::tuple{location_, "location", "location"}}) {
    data::TableCursor list(alias);
    xbase::Cursor* c = list.get();
    if (!c) continue;
    QStringList names;
    reportIfFailed(data::forEachRecord(c, [&](xbase::Cursor& r) {
                     const QString n = data::fieldText(&r, field);
                     if (!n.isEmpty() && !names.contains(n)) names << n;
                     return true;
                   }),
                   QStringLiteral("list of %1").arg(QLatin1String(alias)), kProgram, __LINE__);
    box->addItems(names);
  }
  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("text"));
  text_->setPlaceholderText(QStringLiteral("Find in type and description"));
  text_->setClearButtonEnabled(true);

  sizes_ = new QButtonGroup(this);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->setSpacing(0);
  for (auto [label, size] : {std::pair{"Small", GalleryModel::Size::Small}, std::pair{"Medium", GalleryModel::Size::Medium},
                             std::pair{"Large", GalleryModel::Size::Large}}) {
    auto* b = new QPushButton(QString::fromLatin1(label), this);
    b->setObjectName(QStringLiteral("size") + QString::fromLatin1(label));
    b->setCheckable(true);
    b->setAutoDefault(false);
    b->setChecked(size == GalleryModel::Size::Medium);
    sizes_->addButton(b, int(size));
    sizeRow->addWidget(b);
  }
  connect(sizes_, &QButtonGroup::idClicked, this, [this](int id) { setThumbSize(GalleryModel::Size(id)); });

  view_ = new QListView(this);
  view_->setObjectName(QStringLiteral("thumbnails"));
  view_->setViewMode(QListView::IconMode);
  view_->setMovement(QListView::Static);
  view_->setResizeMode(QListView::Adjust);
  view_->setUniformItemSizes(true);
  view_->setWordWrap(true);
  view_->setTextElideMode(Qt::ElideRight);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setLayoutMode(QListView::Batched);
  view_->setBatchSize(200);
  view_->setSpacing(6);
  view_->setModel(model_);
  connect(view_, &QListView::activated, this, [this](const QModelIndex& i) { openObject(i.row()); });
  connect(view_, &QListView::doubleClicked, this, [this](const QModelIndex& i) { openObject(i.row()); });

  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("count"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setAutoDefault(false);
  close->setShortcut(Qt::Key_Escape);
  connect(close, &QPushButton::clicked, this, &QWidget::close);

  auto* filters = new QHBoxLayout;
  auto* catLabel = new QLabel(QStringLiteral("&Category:"), this);
  catLabel->setBuddy(category_);
  filters->addWidget(catLabel);
  filters->addWidget(category_, 1);
  auto* locLabel = new QLabel(QStringLiteral("&Location:"), this);
  locLabel->setBuddy(location_);
  filters->addWidget(locLabel);
  filters->addWidget(location_, 1);
  auto* textLabel = new QLabel(QStringLiteral("&Find:"), this);
  textLabel->setBuddy(text_);
  filters->addWidget(textLabel);
  filters->addWidget(text_, 2);
  filters->addSpacing(12);
  filters->addLayout(sizeRow);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(count_, 1);
  bottom->addWidget(close);
  auto* v = new QVBoxLayout(this);
  v->addLayout(filters);
  v->addWidget(view_, 1);
  v->addLayout(bottom);

  // The text filter waits for a pause in typing.
  auto* typing = new QTimer(this);
  typing->setSingleShot(true);
  typing->setInterval(300);
  connect(text_, &QLineEdit::textChanged, typing, qOverload<>(&QTimer::start));
  connect(typing, &QTimer::timeout, this, &GalleryScreen::applyFilter);
  connect(category_, &QComboBox::currentIndexChanged, this, &GalleryScreen::applyFilter);
  connect(location_, &QComboBox::currentIndexChanged, this, &GalleryScreen::applyFilter);

  setThumbSize(GalleryModel::Size::Medium);
  count_->setText(QStringLiteral("%1 objects").arg(model_->rowCount()));
  keepPlace(this, QSize(1040, 720));
  if (model_->rowCount() > 0) view_->setCurrentIndex(model_->index(0));
}

void GalleryScreen::applyFilter() {
  GalleryModel::Filter f;
  if (category_->currentIndex() > 0) f.category = category_->currentText();
  if (location_->currentIndex() > 0) f.location = location_->currentText();
  f.text = text_->text();
  model_->setFilter(f);
  count_->setText(model_->rowCount() == 1 ? QStringLiteral("1 object") : QStringLiteral("%1 objects").arg(model_->rowCount()));
  if (model_->rowCount() > 0) view_->setCurrentIndex(model_->index(0));
}

void GalleryScreen::setThumbSize(GalleryModel::Size size) {
  model_->setThumbSize(size);
  if (QAbstractButton* b = sizes_->button(int(size))) b->setChecked(true);
  const int edge = int(size);
  view_->setIconSize(QSize(edge, edge));
  view_->setGridSize(QSize(edge + 28, edge + 2 * view_->fontMetrics().lineSpacing() + 16));
}

void GalleryScreen::openObject(int row) {
  const QModelIndex i = model_->index(row);
  if (!i.isValid()) return;
  const double serialno = model_->data(i, GalleryModel::SerialRole).toDouble();
  // An open object form shows it; otherwise a form opens on it.
  for (QWidget* w : openScreens()) {
    QWidget* form = w->objectName() == QLatin1String("frmObject") ? w : w->findChild<QWidget*>(QStringLiteral("frmObject"));
    if (!form) continue;
    xbase::Table* t = data::area("object");
    if (!t) return;
    const std::uint32_t recno = model_->data(i, GalleryModel::RecnoRole).toUInt();
    if (recno == 0) return;
    if (!reportIfFailed(t->go(recno), QStringLiteral("GO %1").arg(recno), kProgram, __LINE__)) return;
    data::objectChanged();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget())) sub->raise(), sub->setFocus();
    else form->raise(), form->activateWindow();
    return;
  }
  globals()._sn = int(serialno);
  openScreen(QStringLiteral("object"));
}

void registerGallery() {
  registerScreen(QStringLiteral("gallery"), [] { return new GalleryScreen; });
}

}  // namespace lumivel::media
