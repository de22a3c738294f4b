#include "collections/verify.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include "collections/backupcollection.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/help.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "reports/context.h"
#include "reports/report.h"
#include "reports/route.h"
#include "reports/rowsource.h"
#include "xbase/table.h"

namespace lumivel::collections {

namespace {
const char* kProgram = "verify";
constexpr int kHelpContext = 5800;

QString key(const QString& name) { return name.trimmed().toCaseFolded(); }

// The names of a shared list, compared trimmed and without case.
struct NameList {
  const char* alias;
  xbase::Table* table = nullptr;
  QSet<QString> names;

  explicit NameList(const char* a) : alias(a), table(data::area(a)) {
    if (!table) return;
    const data::Position at(table);
    reportIfFailed(data::forEachRecord(table, [&](xbase::Table& t) {
                     names.insert(key(data::fieldText(&t, "category")));
                     return true;
                   }),
                   QStringLiteral("SCAN %1").arg(QString::fromLatin1(alias)), QString::fromLatin1(kProgram),
                   __LINE__);
    reportIfFailed(at.restore(table), QStringLiteral("GO"), QString::fromLatin1(kProgram), __LINE__);
  }
  bool has(const QString& name) const { return names.contains(key(name)); }
  // Appends the trimmed name; true when it is in the list afterwards.
  bool add(const QString& name) {
    if (!table) return false;
    const data::Position at(table);
    data::RecordEdit edit = data::RecordEdit::append(table);
    xbase::Status s = edit.status();
    if (s.ok()) s = edit.setText("category", name.trimmed());
    if (s.ok()) s = edit.commit();
    if (!reportIfFailed(s, QStringLiteral("INSERT INTO %1 (category)").arg(QString::fromLatin1(alias)),
                        QString::fromLatin1(kProgram), __LINE__))
      return false;
    (void)at.restore(table);  // the list's own screens move the pointer as they need
    names.insert(key(name));
    return true;
  }
};
}  // namespace

QList<VerifyFinding> verifyObjects(const VerifyChoices& choices, const std::function<bool(int, int)>& progress,
                                   bool* stopped) {
  QList<VerifyFinding> out;
  if (stopped) *stopped = false;
  xbase::Table* object = data::area("object");
  if (!object) return out;
  NameList categories("category");
  NameList subcategories("scategory");
  const bool useSub = data::preference("use_sub");
  const std::string order = object->order();
  const data::Position at(object);
  const QString program = QString::fromLatin1(kProgram);
  if (!reportIfFailed(object->setOrder("id"), QStringLiteral("SET ORDER TO id"), program, __LINE__)) return out;
  const int total = int(object->recordCount());
  int done = 0;
  xbase::Status walk = data::forEachRecord(object, [&](xbase::Table& t) {
    const double id = t.getNumber("id");
    const QString idOwn = data::fieldText(&t, "id_own");
    auto add = [&](const QString& error) { out.append({id, idOwn, error}); };
    if (choices.images) {
      for (int slot = 1; slot <= 3; ++slot) {
        const QString link = data::fieldText(&t, ("image" + std::to_string(slot)));
        if (!link.isEmpty() && !QFileInfo::exists(link))
          add(QStringLiteral("Object Image %1 file is not found").arg(slot));
      }
    }
    const QString category = data::fieldText(&t, "category");
    const QString subcat = data::fieldText(&t, "subcat");
    if (choices.category && category.isEmpty()) add(QStringLiteral("No Category Assigned to this Object"));
    if (useSub && choices.category && subcat.isEmpty()) add(QStringLiteral("No Subcategory Assigned to this Object"));
    if (!category.isEmpty() && !categories.has(category) && categories.add(category))
      add(QStringLiteral("Category missing-was added"));
    if (!subcat.isEmpty() && !subcategories.has(subcat) && subcategories.add(subcat))
      add(QStringLiteral("Subcategory missing-was added"));
    if (choices.value && t.getNumber("value") == 0) add(QStringLiteral("Value is $0.00 for this Object"));
    ++done;
    if (progress && !progress(done, total)) {
      if (stopped) *stopped = true;
      return false;
    }
    return true;
  });
  reportIfFailed(walk, QStringLiteral("SCAN"), program, __LINE__);
  reportIfFailed(object->setOrder(order), QStringLiteral("SET ORDER TO"), program, __LINE__);
  reportIfFailed(at.restore(object), QStringLiteral("GO"), program, __LINE__);
  return out;
}

void verify(const VerifyChoices& choices) {
  bool stopped = false;
  QList<VerifyFinding> found;
  {
    ProgressWindow window(QStringLiteral("Verify Collection"), true);
    window.update(QStringLiteral("Checking objects....."), 0, 1);
    found = verifyObjects(choices, [&](int done, int total) {
      window.update(QString(), done, total);
      return !window.cancelled();
    }, &stopped);
  }
  if (stopped) showStatus(QStringLiteral("Verify stopped; the objects checked so far are reported....."), 2);
  if (found.isEmpty()) {
    if (!stopped) showStatusAndWait(QStringLiteral("No errors found....Press Any Key to Continue....."));
    return;
  }
  reports::MemoryRowSource rows(QStringLiteral("verify"),
                                {QStringLiteral("id"), QStringLiteral("id_own"), QStringLiteral("error")});
  for (const VerifyFinding& f : found) rows.addRow({f.id, f.idOwn, f.error});
  reports::routeIfFailed(reports::previewReport(QStringLiteral("verify"), rows, reports::programContext()),
                         QString::fromLatin1(kProgram));
}

VerifyDialog::VerifyDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("verify"));
  setWindowTitle(QStringLiteral("Verify Collection"));
  setModal(true);
  setHelpContext(this, kHelpContext);
  auto* v = new QVBoxLayout(this);
  v->setSpacing(8);
  category_ = new QCheckBox(QStringLiteral("Check for Objects with category or subcategory field blank"), this);
  value_ = new QCheckBox(QStringLiteral("Check for Objects with zero value"), this);
  images_ = new QCheckBox(QStringLiteral("Check for Objects with missing image files"), this);
  for (QCheckBox* b : {category_, value_, images_}) {
    b->setChecked(true);
    v->addWidget(b);
  }
  help_ = makeHelpLink(QStringLiteral("What is verify collection?"), this, this);
  v->addSpacing(4);
  v->addWidget(help_, 0, Qt::AlignLeft);
  v->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* go = new QPushButton(QStringLiteral("Continue"), this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  go->setAutoDefault(false);
  close->setAutoDefault(false);
  buttons->addWidget(go);
  buttons->addWidget(close);
  v->addLayout(buttons);
  connect(go, &QPushButton::clicked, this, &VerifyDialog::go);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(460);
}

bool VerifyDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == help_ && event->type() == QEvent::MouseButtonRelease) {
    openHelp(kHelpContext);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void VerifyDialog::go() {
  verify({category_->isChecked(), value_->isChecked(), images_->isChecked()});
  accept();
}

}  // namespace lumivel::collections
