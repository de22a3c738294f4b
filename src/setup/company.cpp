#include "setup/company.h"

#include <QCheckBox>
#include <QDir>
#include <QRegularExpression>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/shell.h"
#include "platform/screentitle.h"
#include "setup/setupparts.h"
#include "xbase/table.h"

namespace lumivel::setup {

namespace {

// The pages of this screen open in the default browser; when none can be
// started, the platform's error goes to the global error handler.
void openPage(const QString& address) {
  QString why;
  if (openWebAddress(address, &why)) return;
  reportError(xbase::Status(xbase::Err::ShellFailed,
                            QStringLiteral("No web browser could be started to open %1: %2")
                                .arg(address, why.isEmpty() ? QStringLiteral("no program took it") : why)
                                .toStdString()),
              QStringLiteral("oShell.ShellExecute(\"%1\")").arg(address), QStringLiteral("company"), 0);
}


constexpr int kHelpContext = 2000;
const char* kProgram = "company";
const QString kPhoneMask = QStringLiteral("(xxx) xxx-xxxx; ");

xbase::Table* company() {
  xbase::Table* t = data::area("company");
  if (t && !data::onRecord(t)) (void)data::goFirstRecord(t);  // an empty table has no row to show
  return t;
}

struct FieldDef {
  const char* field;
  const char* label;
  int width;       // 0: multi-line (memo)
  bool phone;
  const char* tip;
};

const FieldDef kFields[] = {
    {"orgname", "Company", 40, false, "Enter your company name"},
    {"firstname", "Contact First", 15, false, "Enter your first name"},
    {"lastname", "Contact Last", 20, false, "Enter your last name"},
    {"suffix", "Title", 10, false, "Enter your title"},
    {"address", "Address", 0, false, "Enter your address"},
    {"city", "City", 30, false, "Enter your city"},
    {"state", "State", 2, false, "Enter your state"},
    {"postalcode", "Zip Code", 10, false, "Enter your zip code"},
    {"country", "Country", 15, false, "Enter your country"},
    {"workphone", "Phone", 14, true, "Enter your phone"},
    {"homephone", "Phone 2", 14, true, "Enter your second phone"},
    {"fax", "Fax", 14, true, "Enter your fax"},
    {"emailname", "Email", 60, false, "Enter your email address"},
    {"website", "Website", 0, false, "Enter your web site address"},
    {"affiliate", "Affiliation", 40, false, "Enter your designation or affiliation"},
};

// A plain round badge with a letter, for the three "Follow Us" buttons.
QIcon badge(const QColor& colour, const QString& letter) {
  QPixmap pm(40, 40);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(1, 1, 38, 38), 9, 9);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(22);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(pm.rect(), Qt::AlignCenter, letter);
  return QIcon(pm);
}

QString memoOf(xbase::Table* t, const char* field) {
  QString text;
  if (!data::onRecord(t)) return text;
  reportIfFailed(data::memoText(t, field, &text), QStringLiteral("company.%1").arg(QLatin1String(field)),
                 QString::fromLatin1(kProgram), __LINE__);
  return text;
}

}  // namespace

QString ownerName() {
  xbase::Table* t = company();
  return data::fieldText(t, "firstname") + QLatin1Char(' ') + data::fieldText(t, "lastname");
}

QString ownerCaption() {
  return QStringLiteral("Welcome ") + globals()._ownername +
         QStringLiteral(" Vantora Software-The current active collection is ") + globals().global;
}

void refreshOwnerCaption() {
  globals()._ownername = ownerName();
  if (QWidget* w = mainWindow()) w->setWindowTitle(ownerCaption());
}


CompanyDialog::CompanyDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmCompany"));
  setWindowTitle(QStringLiteral("Your Information"));
  setModal(true);
  setHelpContext(this, kHelpContext);

  auto* v = new QVBoxLayout(this);
  addScreenTitle(this, v, QStringLiteral("Your Information"));

  // Two columns: the name and address on the left, the ways to reach the
  // owner on the right.
  auto* columns = new QHBoxLayout;
  QFormLayout* forms[2] = {new QFormLayout, new QFormLayout};
  int placed = 0;
  for (const FieldDef& f : kFields) {
    QWidget* box;
    if (f.width == 0) {
      auto* e = new QPlainTextEdit(this);
      e->setTabChangesFocus(true);
      e->setFixedHeight(e->fontMetrics().lineSpacing() * 3 + 12);
      e->installEventFilter(this);
      box = e;
    } else {
      auto* e = new QLineEdit(this);
      if (f.phone) e->setInputMask(kPhoneMask);
      else e->setMaxLength(f.width);
      box = e;
    }
    box->setObjectName(QString::fromLatin1(f.field));
    box->setToolTip(QString::fromLatin1(f.tip));
    forms[placed++ < 8 ? 0 : 1]->addRow(QString::fromLatin1(f.label), box);
    bound_ << Bound{QString::fromLatin1(f.field), box};
    if (auto* e = qobject_cast<QLineEdit*>(box)) {
      const Bound b = bound_.last();
      connect(e, &QLineEdit::editingFinished, this, [this, b] { write(b); });
    }
  }
  lastdb_ = new QLineEdit(this);
  lastdb_->setObjectName(QStringLiteral("lastdb"));
  lastdb_->setReadOnly(true);
  forms[1]->addRow(QStringLiteral("Last Collection"), lastdb_);
  for (QFormLayout* f : forms) {
    f->setLabelAlignment(Qt::AlignRight);
    f->setVerticalSpacing(6);
    f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    columns->addLayout(f, 1);
  }
  columns->setSpacing(24);
  v->addLayout(columns);
  v->addStretch(1);

  auto* checks = new QHBoxLayout;
  for (const auto& [field, text] : {std::pair{"collection", "Select Collection on Startup?"},
                                    std::pair{"show_prof", "Show Tutorix at Startup?"}}) {
    auto* c = new QCheckBox(QString::fromLatin1(text), this);
    c->setObjectName(QString::fromLatin1(field));
    const char* f = field;
    connect(c, &QCheckBox::clicked, this, [this, c, f] { writeCheck(c, f); });
    checks->addWidget(c);
    checks_ << c;
  }
  checks->addStretch();
  v->addLayout(checks);

  auto* loc = new QHBoxLayout;
  loc->addWidget(new QLabel(QStringLiteral("Collection Data Location (read-only)"), this));
  location_ = new QLineEdit(QDir::toNativeSeparators(globals()._datafolder), this);
  location_->setObjectName(QStringLiteral("datalocation"));
  location_->setReadOnly(true);
  loc->addWidget(location_, 1);
  v->addLayout(loc);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("Follow Us"), this));
  // The installation's pictures of the three networks; a lettered badge
  // stands in for one that is missing.
  const QString iconFiles[] = {QStringLiteral("follow_social.png"), QStringLiteral("follow_photo.png"),
                               QStringLiteral("follow_video.png")};
  const QColor colours[] = {QColor(59, 89, 152), QColor(193, 53, 132), QColor(205, 32, 31)};
  const QList<SocialPage> pages = makerSocialPages();
  for (int i = 0; i < pages.size(); ++i) {
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("followUs%1").arg(i + 1));
    const QPixmap pm(installationFile(i < 3 ? iconFiles[i] : QString()));
    b->setIcon(pm.isNull() ? badge(colours[i % 3], QString::number(i + 1)) : QIcon(pm));
    b->setIconSize(QSize(36, 36));
    b->setToolTip(pages[i].network);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    const QString address = pages[i].address;
    connect(b, &QToolButton::clicked, this, [address] { openPage(address); });
    bottom->addWidget(b);
    follow_ << b;
  }
  bottom->addSpacing(20);
  logo_ = new QToolButton(this);
  logo_->setObjectName(QStringLiteral("appraiserLogo"));
  logo_->setAutoRaise(true);
  logo_->setCursor(Qt::PointingHandCursor);
  const QPixmap logo(installationFile(QStringLiteral("splash_quistory.png")));
  if (!logo.isNull()) {
    logo_->setIcon(QIcon(logo));
    logo_->setIconSize(logo.size().scaled(160, 48, Qt::KeepAspectRatio));
  } else {
    logo_->setText(QStringLiteral("Quistory"));
  }
  connect(logo_, &QToolButton::clicked, this, [] { openPage(appraiserWebSite()); });
  bottom->addWidget(logo_);
  bottom->addStretch();
  help_ = makeHelpLink(QStringLiteral("What is Your Information?"), this, this);
  bottom->addWidget(help_);
  auto* close = new QPushButton(QStringLiteral("Save && Close"), this);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &CompanyDialog::saveAndClose);
  bottom->addWidget(close);
  v->addLayout(bottom);
  setMinimumWidth(820);
  v->setSizeConstraint(QLayout::SetFixedSize);

  load();
}

QWidget* CompanyDialog::box(const QString& field) const {
  for (const Bound& b : bound_)
    if (b.field == field) return b.box;
  return nullptr;
}

QCheckBox* CompanyDialog::check(const QString& field) const {
  for (QCheckBox* c : checks_)
    if (c->objectName() == field) return c;
  return nullptr;
}

void CompanyDialog::load() {
  xbase::Table* t = company();
  for (const Bound& b : bound_) {
    if (auto* e = qobject_cast<QLineEdit*>(b.box)) e->setText(data::fieldText(t, b.field.toStdString()));
    else if (auto* m = qobject_cast<QPlainTextEdit*>(b.box)) m->setPlainText(memoOf(t, b.field.toLatin1().constData()));
  }
  lastdb_->setText(data::fieldText(t, "lastdb"));
  for (QCheckBox* c : checks_)
    c->setChecked(data::onRecord(t) && t->hasField(c->objectName().toStdString()) &&
                  t->getBool(c->objectName().toStdString()));
}

void CompanyDialog::write(const Bound& b) {
  xbase::Table* t = company();
  if (!data::onRecord(t)) return;
  QString text;
  const std::string field = b.field.toStdString();
  if (auto* e = qobject_cast<QLineEdit*>(b.box)) {
    if (e->inputMask().isEmpty()) {
      text = e->text().trimmed();
    } else {
      // Stored as shown, punctuation included; a box with nothing typed is
      // stored empty rather than as its punctuation.
      const bool nothing = e->text().remove(QRegularExpression(QStringLiteral("[()\\- ]"))).isEmpty();
      text = nothing ? QString() : e->displayText();
    }
    if (data::fieldText(t, field) == text.trimmed()) return;
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(b.box)) {
    text = m->toPlainText();
    if (memoOf(t, field.c_str()) == text) return;
  }
  const xbase::Status s = data::writeText(t, field, text);
  if (s.is(xbase::Err::InvalidArgument) && !data::storable(text)) {
    interaction().messageBox(QStringLiteral("These characters cannot be stored: %1").arg(data::unstorableCharacters(text)),
                             MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
    load();
    return;
  }
  reportIfFailed(s, QStringLiteral("REPLACE company.%1").arg(b.field), QString::fromLatin1(kProgram), __LINE__);
}

void CompanyDialog::writeCheck(QCheckBox* box, const char* field) {
  xbase::Table* t = company();
  if (!data::onRecord(t)) return;
  reportIfFailed(data::writeField(t, field, box->isChecked()), QStringLiteral("REPLACE company.%1").arg(QLatin1String(field)),
                 QString::fromLatin1(kProgram), __LINE__);
}

bool CompanyDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut)
    for (const Bound& b : bound_)
      if (b.box == watched) write(b);
  if (watched == help_ && event->type() == QEvent::MouseButtonRelease) openHelp(kHelpContext);
  return QDialog::eventFilter(watched, event);
}

void CompanyDialog::saveAndClose() { accept(); }

void CompanyDialog::done(int r) {
  // Whatever box still has the focus is written as if it were left.
  for (const Bound& b : bound_)
    if (b.box->hasFocus()) write(b);
  if (xbase::Table* t = company())
    reportIfFailed(t->flush(), QStringLiteral("FLUSH company"), QString::fromLatin1(kProgram), __LINE__);
  refreshOwnerCaption();
  QDialog::done(r);
}

CompanyIntroDialog::CompanyIntroDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmCompanyIntro"));
  setWindowTitle(QStringLiteral("Setup User Information"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  auto* welcome = new QLabel(QStringLiteral("Welcome to Vantora!"), this);
  QFont f = welcome->font();
  f.setPointSizeF(f.pointSizeF() * 1.5);
  f.setBold(true);
  welcome->setFont(f);
  welcome->setAlignment(Qt::AlignCenter);
  v->addWidget(welcome);
  auto* thanks = new QLabel(QStringLiteral("Thanks for selecting Vantora Software!"), this);
  thanks->setAlignment(Qt::AlignCenter);
  v->addWidget(thanks);
  auto* text = new QLabel(QStringLiteral("We noticed your User information is not setup yet.  Click Continue to "
                                         "setup your information or Cancel to do it later."),
                          this);
  text->setWordWrap(true);
  v->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cont = new QPushButton(QStringLiteral("Continue"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  connect(cont, &QPushButton::clicked, this, &CompanyIntroDialog::continueSetup);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cont);
  buttons->addWidget(cancel);
  v->addLayout(buttons);
  setMinimumWidth(420);
}

void CompanyIntroDialog::continueSetup() {
  openScreen(QStringLiteral("company"));
  accept();
}

void registerOwnerScreens() {
  registerScreen(QStringLiteral("company"), [] { return new CompanyDialog; });
  registerScreen(QStringLiteral("companyintro"), [] { return new CompanyIntroDialog; });
}

}  // namespace lumivel::setup
