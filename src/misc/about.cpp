#include "misc/about.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/tables.h"
#include "platform/paths.h"
#include "platform/shell.h"

namespace lumivel::misc {

namespace {

QLabel* text(const QString& s, QWidget* parent, const char* name = nullptr, double scale = 1.0, bool bold = false) {
  auto* l = new QLabel(s, parent);
  if (name) l->setObjectName(QLatin1String(name));
  QFont f = l->font();
  if (scale != 1.0) f.setPointSizeF(f.pointSizeF() * scale);
  f.setBold(bold);
  l->setFont(f);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

// A picture of the installation, scaled to `height`; a plain tile with
// `initial` when the file is missing, so the box never shows a hole.
QPixmap picture(const QString& file, int height, const QString& initial) {
  QPixmap p(installationFile(file));
  if (!p.isNull()) return p.scaledToHeight(height, Qt::SmoothTransformation);
  QPixmap tile(height, height);
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1d, 0x33, 0x52));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(tile.rect(), height / 5.0, height / 5.0);
  painter.setPen(Qt::white);
  QFont f = painter.font();
  f.setBold(true);
  f.setPixelSize(height / 2);
  painter.setFont(f);
  painter.drawText(tile.rect(), Qt::AlignCenter, initial);
  return tile;
}

}  // namespace

QString programVersion() {
  const QString v = QApplication::applicationVersion();
  return v.isEmpty() ? QStringLiteral(LUMIVEL_VERSION) : v;
}

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About Vantora"));
  setModal(true);

  // The owner as the shared owner table holds him now.
  QString first, last, org;
  bool multi = false;
  if (xbase::Table* c = data::area("company"); data::goFirstRecord(c)) {
    first = data::fieldText(c, "firstname");
    last = data::fieldText(c, "lastname");
    org = data::fieldText(c, "orgname");
    multi = c->fieldIndex("multi") >= 0 && c->getBool("multi");
  }
  const QString owner = (first + QLatin1Char(' ') + last).trimmed();

  auto* v = new QVBoxLayout(this);
  v->setSpacing(6);

  auto* top = new QHBoxLayout;
  QPushButton* maker = pictureButton(picture(QStringLiteral("vantora.png"), 96, QStringLiteral("V")),
                                     QStringLiteral("Visit the Vantora web site"), makerWebSite());
  maker->setObjectName(QStringLiteral("makerLogo"));
  top->addWidget(maker, 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  names->addWidget(text(QStringLiteral("Vantora Lumivel Edition"), this, "programName", 1.7, true));
  version_ = text(QStringLiteral("Version ") + programVersion(), this, "version");
  names->addWidget(version_);
  names->addSpacing(6);
  names->addWidget(text(QStringLiteral("Vantora Software, Inc."), this, "makerName", 1.0, true));
  names->addWidget(text(makerCityState(), this, "makerCity"));
  names->addWidget(text(makerWebSite(), this, "makerWebSite"));
  names->addWidget(text(supportEmail(), this, "supportEmail"));
  names->addStretch(1);
  top->addLayout(names, 1);
  v->addLayout(top);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  v->addWidget(line);

  // An installation whose owner has not filled in his details shows the
  // line with nothing after it.
  registered_ = text(QStringLiteral("Registered to: ") + owner, this, "registeredTo", 1.0, true);
  v->addWidget(registered_);
  organisation_ = text(org, this, "organisation");
  organisation_->setVisible(!org.isEmpty());
  v->addWidget(organisation_);
  installation_ = text(multi ? QStringLiteral("Multi-user installation") : QStringLiteral("Single-user installation"),
                       this, "installationKind");
  v->addWidget(installation_);
  v->addSpacing(6);

  auto* bottom = new QHBoxLayout;
  QPushButton* appraiser = pictureButton(picture(QStringLiteral("splash_quistory.png"), 84, QStringLiteral("Q")),
                                         QStringLiteral("Find a qualified appraiser at Quistory"), appraiserWebSite());
  appraiser->setObjectName(QStringLiteral("appraiserLogo"));
  bottom->addWidget(appraiser, 0, Qt::AlignBottom);
  bottom->addStretch(1);
  auto* follow = new QVBoxLayout;
  follow->addWidget(text(QStringLiteral("Follow Us"), this, "followUs", 1.0, true), 0, Qt::AlignHCenter);
  auto* icons = new QHBoxLayout;
  const QString iconFiles[] = {QStringLiteral("follow_social.png"), QStringLiteral("follow_photo.png"),
                               QStringLiteral("follow_video.png")};
  const QList<SocialPage> pages = makerSocialPages();
  for (int i = 0; i < pages.size(); ++i) {
    QPushButton* b = pictureButton(picture(i < 3 ? iconFiles[i] : QString(), 32, QString::number(i + 1)),
                                   pages[i].network, pages[i].address);
    b->setObjectName(QStringLiteral("follow%1").arg(i + 1));
    icons->addWidget(b);
  }
  follow->addLayout(icons);
  bottom->addLayout(follow);
  v->addLayout(bottom);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setDefault(true);
  // The cancel button: Escape closes the box as well.
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(close_);
  v->addLayout(buttons);
  setMinimumWidth(520);
}

QPushButton* AboutDialog::pictureButton(const QPixmap& pixmap, const QString& tip, const QString& address) {
  auto* b = new QPushButton(this);
  b->setIcon(QIcon(pixmap));
  b->setIconSize(pixmap.size());
  b->setFlat(true);
  b->setAutoDefault(false);
  b->setCursor(Qt::PointingHandCursor);
  b->setToolTip(tip);
  b->setProperty("address", address);
  connect(b, &QPushButton::clicked, this, [address] { openWebAddress(address); });
  links_ << b;
  return b;
}

}  // namespace lumivel::misc
