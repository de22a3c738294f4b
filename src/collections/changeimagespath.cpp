#include "collections/changeimagespath.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "collections/backupcollection.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/interaction.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel::collections {

namespace {
const char* kProgram = "changeimagespath";

// How many bytes of text the field holds (memos: no limit).
std::size_t fieldRoom(const xbase::Table* t, std::string_view name) {
  for (const xbase::FieldDef& f : t->fields())
    if (QString::fromStdString(f.name).compare(QLatin1String(name.data(), qsizetype(name.size())),
                                               Qt::CaseInsensitive) == 0)
      return f.type == xbase::FieldType::Memo ? std::string::npos : f.length;
  return 0;
}
}  // namespace

QList<RelinkFailure> relinkImages(const QString& folder, const std::function<bool(int, int)>& progress,
                                  bool* stopped) {
  QList<RelinkFailure> failures;
  if (stopped) *stopped = false;
  xbase::Table* object = data::area("object");
  if (!object) return failures;
  const QString base = folder.endsWith('/') ? folder : folder + '/';
  const int total = int(object->recordCount());
  int done = 0;
  xbase::Status walk = data::forEachRecord(object, [&](xbase::Table& t) {
    static const char* const kSlotFields[] = {"image1", "image2", "image3"};
    for (int slot = 0; slot < 3; ++slot) {
      QString link;
      if (!reportIfFailed(data::memoText(&t, kSlotFields[slot], &link),
                          QStringLiteral("object.image%1").arg(slot + 1), QString::fromLatin1(kProgram), __LINE__))
        continue;
      link = link.trimmed();
      if (link.isEmpty()) continue;
      const QString name = linkFileName(link);
      const QString id = QString::number(qint64(t.getNumber("id")));
      const QString relinked = base + name;
      if (name.isEmpty() || !QFileInfo(relinked).isFile()) {
        failures.append({id, QString::number(slot + 1), name.left(75),
                         QStringLiteral("Object image file not found in new folder")});
        continue;
      }
      if (relinked == link) continue;
      // A link the field cannot hold whole would point nowhere: keep the old one.
      if (!data::storable(relinked) || data::toTableText(relinked).size() > fieldRoom(&t, kSlotFields[slot])) {
        failures.append({id, QString::number(slot + 1), name.left(75),
                         QStringLiteral("New link is too long for the object's image field")});
        continue;
      }
      if (!reportIfFailed(data::writeText(&t, kSlotFields[slot], relinked),
                          QStringLiteral("REPLACE object.image%1").arg(slot + 1), QString::fromLatin1(kProgram),
                          __LINE__))
        failures.append({id, QString::number(slot + 1), name.left(75),
                         QStringLiteral("Object record could not be changed")});
    }
    ++done;
    if (progress && !progress(done, total)) {
      if (stopped) *stopped = true;
      return false;
    }
    return true;
  });
  reportIfFailed(walk, QStringLiteral("SCAN"), QString::fromLatin1(kProgram), __LINE__);
  reportIfFailed(object->goTop(), QStringLiteral("GO TOP"), QString::fromLatin1(kProgram), __LINE__);
  return failures;
}

ChangeImagesPathDialog::ChangeImagesPathDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("changeimagespath"));
  setWindowTitle(QStringLiteral("Relink Images"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  v->setSpacing(8);
  for (const char* text :
       {"Use this when you have manually moved the images to a new folder and wish to relink them.",
        "This does not move or copy the images.  Please move or copy the images to the new folder before running "
        "this program.",
        "It is strongly suggested to make a quick backup before running this program!"}) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setWordWrap(true);
    v->addWidget(l);
  }
  QFont bold = font();
  bold.setBold(true);
  v->itemAt(2)->widget()->setFont(bold);
  select_ = new QPushButton(QStringLiteral("Select new folder"), this);
  auto* selectRow = new QHBoxLayout;
  selectRow->addWidget(select_);
  selectRow->addStretch();
  v->addLayout(selectRow);
  v->addWidget(new QLabel(QStringLiteral("New Folder Selected"), this));
  box_ = new QLineEdit(this);
  box_->setObjectName(QStringLiteral("newFolder"));
  box_->setReadOnly(true);
  v->addWidget(box_);
  v->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  go_ = new QPushButton(QStringLiteral("Go"), this);
  go_->setEnabled(false);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  for (QPushButton* b : {select_, go_, close_}) b->setAutoDefault(false);
  buttons->addWidget(go_);
  buttons->addWidget(close_);
  v->addLayout(buttons);
  connect(select_, &QPushButton::clicked, this, &ChangeImagesPathDialog::selectFolder);
  connect(go_, &QPushButton::clicked, this, &ChangeImagesPathDialog::go);
  connect(close_, &QPushButton::clicked, this, [this] { QDialog::reject(); });
  setMinimumWidth(520);
}

void ChangeImagesPathDialog::selectFolder() {
  QString chosen = interaction().chooseFolder(QStringLiteral("Select Folder where images for this collection are stored"),
                                              QString());
  if (!chosen.isEmpty() && !data::storable(chosen)) {
    interaction().messageBox("The folder name holds characters the collection's tables cannot store (" +
                                 data::unstorableCharacters(chosen) + "). Please choose another folder.",
                             MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
    chosen.clear();
  }
  if (chosen.isEmpty()) {
    folder_.clear();
    box_->clear();
    go_->setEnabled(false);
    select_->setFocus();
    return;
  }
  folder_ = chosen.endsWith('/') ? chosen : chosen + '/';
  box_->setText(QDir::toNativeSeparators(folder_));
  go_->setEnabled(true);
  go_->setFocus();
}

void ChangeImagesPathDialog::go() {
  if (folder_.isEmpty()) return;
  busy_ = true;
  for (QPushButton* b : {select_, go_, close_}) b->setEnabled(false);
  showStatus(QStringLiteral("Starting object images....."), 1);
  bool stopped = false;
  QList<RelinkFailure> failures;
  {
    ProgressWindow window(windowTitle(), true);
    window.update(QStringLiteral("Relinking object images....."), 0, 1);
    failures = relinkImages(folder_, [&](int done, int total) {
      window.update(QString(), done, total);
      return !window.cancelled();
    }, &stopped);
  }
  showStatus(stopped ? QStringLiteral("Relinking stopped; the links changed so far are kept.....")
                     : QStringLiteral("Relinking of object images complete....."),
             1);
  if (!failures.isEmpty()) {
    QStringList lines;
    for (const RelinkFailure& f : failures.mid(0, 25))
      lines << QStringLiteral("Object %1, image %2: %3 - %4").arg(f.id, f.loc, f.filename, f.message);
    if (failures.size() > 25) lines << QStringLiteral("... and %1 more").arg(failures.size() - 25);
    interaction().messageBox(QStringLiteral("These image links were not changed:\n\n") + lines.join('\n'),
                             MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
  }
  busy_ = false;
  accept();
}

void ChangeImagesPathDialog::reject() {
  if (!busy_) QDialog::reject();
}

}  // namespace lumivel::collections
