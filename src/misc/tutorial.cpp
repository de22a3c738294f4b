#include "misc/tutorial.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <memory>

#include "data/collection.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/paths.h"

namespace lumivel::misc {

namespace {

const QString kProgram = QStringLiteral("prof_s1");
const QString kPersona = QStringLiteral("Tutorix Collector");

QStringList readSlides(xbase::Table* prof) {
  QStringList slides;
  const bool onFirst = data::goFirstRecord(prof);
  for (int i = 1; i <= kSlideCount; ++i) {
    const std::string field = "s" + std::to_string(i);
    QString text;
    if (onFirst && prof->fieldIndex(field) >= 0)
      reportIfFailed(data::memoText(prof, field, &text), QStringLiteral("prof.") + QString::fromStdString(field),
                     kProgram, 0);
    slides << text;
  }
  return slides;
}

}  // namespace

QStringList tutorialSlides() {
  if (xbase::Table* open = data::area("prof")) return readSlides(open);
  std::unique_ptr<xbase::Table> prof;
  const xbase::Status s =
      data::openTable(data::sharedTablePath(QStringLiteral("prof")), xbase::OpenMode::Shared, &prof);
  if (!reportIfFailed(s, QStringLiteral("USE prof SHARED"), kProgram, 0)) return readSlides(nullptr);
  return readSlides(prof.get());
}

bool showTutorialAtStartup() {
  xbase::Table* c = data::area("company");
  return data::goFirstRecord(c) && c->fieldIndex("show_prof") >= 0 && c->getBool("show_prof");
}

TutorialDialog::TutorialDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmProf"));
  setWindowTitle(kPersona);
  setModal(true);
  slides_ = tutorialSlides();

  auto* v = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  auto* portrait = new QLabel(this);
  portrait->setObjectName(QStringLiteral("portrait"));
  QPixmap face(installationFile(QStringLiteral("prof.jpg")));
  if (!face.isNull()) portrait->setPixmap(face.scaledToHeight(300, Qt::SmoothTransformation));
  portrait->setFixedWidth(face.isNull() ? 0 : portrait->pixmap().width());
  body->addWidget(portrait, 0, Qt::AlignTop);

  text_ = new QTextBrowser(this);
  text_->setObjectName(QStringLiteral("slideText"));
  text_->setReadOnly(true);
  text_->setOpenLinks(false);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setMinimumWidth(text_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);
  QFont tf = text_->font();
  tf.setPointSizeF(tf.pointSizeF() * 1.15);
  text_->setFont(tf);
  body->addWidget(text_, 1);
  v->addLayout(body, 1);

  startup_ = new QCheckBox(QStringLiteral("Show this window at startup"), this);
  startup_->setObjectName(QStringLiteral("show_prof"));
  startup_->setChecked(showTutorialAtStartup());
  connect(startup_, &QCheckBox::clicked, this, &TutorialDialog::storeStartupChoice);

  auto* bar = new QHBoxLayout;
  bar->addWidget(startup_);
  bar->addStretch(1);
  auto* note = new QLabel(QStringLiteral("Close button activates at the end of this presentation"), this);
  note->setObjectName(QStringLiteral("closeNote"));
  QFont nf = note->font();
  nf.setItalic(true);
  note->setFont(nf);
  bar->addWidget(note);
  bar->addSpacing(12);
  previous_ = new QPushButton(QStringLiteral("Previous"), this);
  next_ = new QPushButton(QStringLiteral("Next"), this);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  for (QPushButton* b : {previous_, next_, close_}) {
    b->setAutoDefault(false);
    bar->addWidget(b);
  }
  next_->setDefault(true);
  close_->setEnabled(false);
  connect(previous_, &QPushButton::clicked, this, &TutorialDialog::previous);
  connect(next_, &QPushButton::clicked, this, &TutorialDialog::next);
  connect(close_, &QPushButton::clicked, this, &TutorialDialog::reject);
  v->addLayout(bar);

  // The first slide under the bare caption; every move adds "n of 8".
  slide_ = 1;
  text_->setPlainText(slides_.value(0));
  resize(860, 400);
}

void TutorialDialog::showSlide(int slide) {
  slide_ = slide;
  setWindowTitle(QStringLiteral("%1 %2 of %3").arg(kPersona).arg(slide).arg(kSlideCount));
  text_->setPlainText(slides_.value(slide - 1));
}

void TutorialDialog::next() {
  showSlide(slide_ < kSlideCount ? slide_ + 1 : 1);
  if (slide_ == kSlideCount) close_->setEnabled(true);
}

void TutorialDialog::previous() { showSlide(slide_ > 1 ? slide_ - 1 : kSlideCount); }

void TutorialDialog::reject() {
  // Escape, like the Close button, ends the presentation only once it has
  // been seen to its last slide.
  if (close_->isEnabled()) QDialog::reject();
}

void TutorialDialog::closeEvent(QCloseEvent* event) {
  if (close_->isEnabled()) QDialog::closeEvent(event);
  else event->ignore();
}

void TutorialDialog::storeStartupChoice() {
  xbase::Table* c = data::area("company");
  if (!data::goFirstRecord(c) || c->fieldIndex("show_prof") < 0) {
    startup_->setChecked(false);
    return;
  }
  reportIfFailed(data::writeField(c, "show_prof", startup_->isChecked()), QStringLiteral("REPLACE company.show_prof"),
                 kProgram, 0);
  startup_->setChecked(c->getBool("show_prof"));
}

}  // namespace lumivel::misc
