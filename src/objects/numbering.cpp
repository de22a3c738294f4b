#include "objects/numbering.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "errors/procedure.h"
#include "objects/objecttables.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"

namespace lumivel::objects {

namespace {

constexpr int kRenumberHelp = 4900;

// Packing and building a tag need the table for this program alone. In
// multi-user mode the collection is open shared, so the object table is
// reopened exclusively for the run and shared again afterwards.
class ExclusiveObjectTable {
 public:
  explicit ExclusiveObjectTable(Procedure& p) : p_(p) {
    xbase::Table* t = objectTable();
    if (!t) return;
    if (t->mode() == xbase::OpenMode::Exclusive) {
      ok_ = true;
      return;
    }
    path_ = t->path();
    order_ = t->order();
    data::closeArea("object");
    reopened_ = true;
    ok_ = STEP(p_, "USE object EXCLUSIVE") {
      return data::useTable(QString::fromStdString(path_), xbase::OpenMode::Exclusive, "object");
    };
    // Refused (another workstation has the collection open): the table comes
    // back as the form had it, in its number order.
    if (!ok_) reopenShared(order_);
  }
  ~ExclusiveObjectTable() {
    if (!reopened_ || !ok_) return;
    xbase::Table* t = objectTable();
    const std::string order = t ? t->order() : order_;
    data::closeArea("object");
    reopenShared(order);
  }
  bool ok() const { return ok_; }

 private:
  void reopenShared(const std::string& order) {
    STEP(p_, "USE object SHARED") {
      return data::useTable(QString::fromStdString(path_), xbase::OpenMode::Shared, "object");
    };
    if (xbase::Table* back = objectTable()) {
      STEP(p_, "SET ORDER TO " + QString::fromStdString(order)) { return back->setOrder(order); };
      STEP(p_, "GO TOP") { return back->goTop(); };
    }
  }

  Procedure& p_;
  std::string path_;
  std::string order_;
  bool reopened_ = false;
  bool ok_ = false;
};

}  // namespace

void checkrenumber() {
  if (preference("use_number")) {
    interaction().messageBox(
        QStringLiteral("This collection is using your own numbering system so there is no need to renumber"),
        MsgIcon::Information, MsgButtons::Ok, QStringLiteral("Numbering notification"));
    return;
  }
  openScreen(QStringLiteral("renumber"));
}

int renumberObjects() {
  Procedure p(QStringLiteral("renumber"));
  ExclusiveObjectTable exclusive(p);
  if (!exclusive.ok()) return -1;
  xbase::Table* t = objectTable();
  data::select("object");
  STEP(p, "PACK") { return data::pack(t); };
  if (preference("use_sub")) {
    STEP(p, "INDEX ON category+subcat TAG catsub") {
      for (const xbase::TagDef& tag : t->tags())
        if (QString::fromStdString(tag.name).compare(QLatin1String("catsub"), Qt::CaseInsensitive) == 0) {
          xbase::Status s = data::deleteTag(t, "catsub");
          if (!s.ok()) return s;
        }
      return data::addTag(t, {"catsub", "category+subcat", {}, false});
    };
    STEP(p, "SET ORDER TO catsub") { return t->setOrder("catsub"); };
  } else {
    STEP(p, "SET ORDER TO category") { return t->setOrder("category"); };
  }
  int counter = 1;
  STEP(p, "GO TOP") { return t->goTop(); };
  while (!t->eof()) {
    STEP(p, "REPLACE id WITH counter") { return data::setField(t, "id", double(counter)); };
    ++counter;
    const bool moved = STEP(p, "SKIP") { return t->skip(1); };
    if (!moved) break;
  }
  STEP(p, "FLUSH") { return t->flush(); };
  STEP(p, "REPLACE preferences.nextobjno") {
    xbase::Table* prefs = preferencesTable();
    if (!goFirstRecord(prefs))
      return xbase::Status(xbase::Err::EndOfFile, "The preferences table has no record");
    return data::writeField(prefs, "nextobjno", double(counter));
  };
  if (xbase::Table* prefs = preferencesTable()) STEP(p, "FLUSH preferences") { return prefs->flush(); };
  return counter - 1;
}

void renumber() {
  closeAllScreens();
  // With `draft` nothing is renumbered, but the tool bar closed above comes
  // back all the same: the user has no other way to reopen it.
  if (!preference("draft") && renumberObjects() >= 0)
    showStatus(QStringLiteral("Renumbering objects finished..."), 3);
  openScreen(QStringLiteral("toolbar"));
}

RenumberDialog::RenumberDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(),
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("renumber"));
  setWindowTitle(QStringLiteral("Renumber Objects"));
  setModal(true);
  setHelpContext(this, kRenumberHelp);
  auto* v = new QVBoxLayout(this);
  auto* text = new QLabel(
      QStringLiteral("This will sequentially renumber all objects in the collection.  Click continue or Close to cancel."),
      this);
  text->setWordWrap(true);
  text->setMinimumWidth(360);
  v->addWidget(text);
  auto* buttons = new QHBoxLayout;
  auto* go = new QPushButton(QStringLiteral("Continue"), this);
  go->setObjectName(QStringLiteral("cmdContinue"));
  go->setDefault(true);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("cmdClose"));
  buttons->addStretch(1);
  buttons->addWidget(go);
  buttons->addWidget(close);
  buttons->addStretch(1);
  v->addLayout(buttons);
  auto* help = new QLabel(QStringLiteral("<a href=\"#\">What is renumbering?</a>"), this);
  help->setObjectName(QStringLiteral("lblHelp"));
  help->setCursor(Qt::PointingHandCursor);
  connect(help, &QLabel::linkActivated, this, [] { openHelp(kRenumberHelp); });
  v->addWidget(help, 0, Qt::AlignHCenter);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(go, &QPushButton::clicked, this, [this] {
    // The procedure closes every screen; this one is modal and not among
    // them, and closes itself once the procedure is done.
    renumber();
    accept();
  });
}

}  // namespace lumivel::objects
