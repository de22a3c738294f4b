// The picture gallery: the open collection's objects as thumbnails (the
// first picture of each, or a neutral placeholder) with the number and type
// under each, in the collection's number order; filters by category,
// location and text; double click opens the object in the object form.
//
// Without a filter the model reads only the rows in view, skipping from the
// nearest row it knows. A filter walks the table once and keeps the matching
// records. Both read through a cursor of the model's own (data::TableCursor):
// the current object does not move. Thumbnails come from the
// shared thumbnail cache, made off the UI thread at the size shown.
#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

#include "data/readrows.h"
#include "data/sparserows.h"
#include "data/tables.h"
#include "media/thumbnails.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QButtonGroup;

namespace lumivel::media {

class GalleryModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // PictureStateRole: "" (shown, or not read yet), "no picture",
  // "cannot be read" or "file not found".
  enum Role { SerialRole = Qt::UserRole + 1, PictureRole, RecnoRole, PictureStateRole };
  enum class Size { Small = 96, Medium = 128, Large = 256 };

  explicit GalleryModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  struct Filter {
    QString category;  // "" = every category
    QString location;  // "" = every location
    QString text;      // in type or description, without case; "" = none
    bool active() const { return !category.isEmpty() || !location.isEmpty() || !text.trimmed().isEmpty(); }
  };
  // Reloads the rows; an error of the walk goes to the error handler.
  void setFilter(const Filter& filter);
  void setThumbSize(Size size);
  Size thumbSize() const { return size_; }
  void reload();

  int rowsRead() const { return rows_.rowsRead(); }
  ThumbnailLoader* loader() const { return loader_; }
  static QPixmap placeholder(int edge);
  // A frame saying why a linked picture is not shown ("cannot be read").
  static QPixmap unreadable(int edge, const QString& why);

 private:
  struct Row {
    std::uint32_t recno = 0;
    double serialno = 0;
    QString number;
    QString type;
    QString picture;
  };
  const Row* row(int r) const;
  bool locate(xbase::Cursor* c, int r) const;
  void thumbnailReady(const QString& path, ThumbSize size, const QImage& image);

  Filter filter_;
  std::optional<std::vector<std::uint32_t>> matches_;  // set while a filter is active
  int count_ = 0;
  Size size_ = Size::Medium;
  QHash<QString, QString> broken_;  // picture path -> why it is not shown
  bool ownNumbers_ = false;
  mutable data::ReadRows<Row> rows_;
  mutable data::SparseRows positions_;
  mutable data::TableCursor cursor_{"object"};
  mutable QCache<QString, QPixmap> pixmaps_{400};
  ThumbnailLoader* loader_;
};

class GalleryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit GalleryScreen(QWidget* parent = nullptr);

  GalleryModel* model() const { return model_; }
  QListView* view() const { return view_; }
  QComboBox* categoryBox() const { return category_; }
  QComboBox* locationBox() const { return location_; }
  QLineEdit* textBox() const { return text_; }
  void setThumbSize(GalleryModel::Size size);
  // Opens the object of `row` in the object form.
  void openObject(int row);

  static constexpr const char* kAllCategories = "All categories";
  static constexpr const char* kAllLocations = "All locations";

 private:
  void applyFilter();

  GalleryModel* model_;
  QListView* view_;
  QComboBox* category_;
  QComboBox* location_;
  QLineEdit* text_;
  QLabel* count_;
  QButtonGroup* sizes_;
};

void registerGallery();

}  // namespace lumivel::media
