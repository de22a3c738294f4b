#include "media/mci_play.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "data/tables.h"
#include "errors/errhand.h"
#include "media/mediadevice.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel::media {

namespace {

const QString kTitle = QStringLiteral("Vantora Multimedia Player");
const QString kProgram = QStringLiteral("mci_play");

QString objectMemo(const char* field) {
  QString out;
  xbase::Table* t = data::area("object");
  if (!data::onRecord(t)) return out;
  if (!reportIfFailed(data::memoText(t, field, &out), QStringLiteral("object.%1").arg(field), kProgram, __LINE__))
    return {};
  return out.trimmed();
}

// Writes object.video; false (after telling the user) when it cannot be stored.
bool writeVideo(const QString& path) {
  xbase::Table* t = data::area("object");
  if (!data::onRecord(t)) return false;
  if (!data::storable(path)) {
    interaction().messageBox(QStringLiteral("The file name holds characters that cannot be stored: %1")
                                 .arg(data::unstorableCharacters(path)),
                             MsgIcon::Exclamation, MsgButtons::Ok, kTitle);
    return false;
  }
  return reportIfFailed(data::writeText(t, "video", path), QStringLiteral("REPLACE video WITH ..."), kProgram,
                        __LINE__);
}

}  // namespace

MediaPlayerDialog::MediaPlayerDialog(QWidget* parent) : QDialog(parent), device_(new MediaDevice(this)) {
  setObjectName(QStringLiteral("mci_play"));
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Vantora Multimedia Player = ") + objectMemo("type").left(25));
  setHelpContext(this, kHelpContext);
  cfilename_ = objectMemo("video");

  area_ = new QFrame(this);
  area_->setObjectName(QStringLiteral("playerArea"));
  area_->setFrameShape(QFrame::StyledPanel);
  area_->setFrameShadow(QFrame::Sunken);
  area_->setMinimumSize(360, 240);
  area_->setAutoFillBackground(true);
  QPalette dark = area_->palette();
  dark.setColor(QPalette::Window, QColor(24, 24, 24));
  area_->setPalette(dark);
  loading_ = new QLabel(QStringLiteral("Loading File..."), area_);
  nonVisual_ = new QLabel(QStringLiteral("Non Visual Media File Loaded"), area_);
  for (QLabel* l : {loading_, nonVisual_}) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    l->setAlignment(Qt::AlignCenter);
    l->hide();
  }
  auto* areaLayout = new QVBoxLayout(area_);
  areaLayout->addStretch(1);
  areaLayout->addWidget(loading_);
  areaLayout->addWidget(nonVisual_);
  areaLayout->addStretch(1);

  box_ = new QGroupBox(QStringLiteral(" Instructions "), this);
  instructions_ = new QLabel(box_);
  instructions_->setObjectName(QStringLiteral("instructions"));
  instructions_->setWordWrap(true);
  instructions_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* boxLayout = new QVBoxLayout(box_);
  boxLayout->addWidget(instructions_);

  auto makeButton = [this](const QString& caption, const QString& name) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
  };
  play_ = makeButton(QStringLiteral("&Play"), QStringLiteral("play"));
  pause_ = makeButton(QStringLiteral("P&ause"), QStringLiteral("pause"));
  stop_ = makeButton(QStringLiteral("&Stop"), QStringLiteral("stop"));
  start_ = makeButton(QStringLiteral("<"), QStringLiteral("toStart"));
  start_->setToolTip(QStringLiteral("To the start"));
  end_ = makeButton(QStringLiteral(">"), QStringLiteral("toEnd"));
  end_->setToolTip(QStringLiteral("To the end"));
  attach_ = makeButton(QStringLiteral("Attach Media"), QStringLiteral("attach"));
  detach_ = makeButton(QStringLiteral("Detach Media"), QStringLiteral("detach"));
  close_ = makeButton(QStringLiteral("Close"), QStringLiteral("close"));
  for (QPushButton* b : {start_, end_}) b->setFixedWidth(36);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("position"));
  slider_->setRange(0, 0);

  connect(play_, &QPushButton::clicked, this, &MediaPlayerDialog::playMedia);
  connect(pause_, &QPushButton::clicked, this, &MediaPlayerDialog::pauseMedia);
  connect(stop_, &QPushButton::clicked, this, &MediaPlayerDialog::stopMedia);
  connect(start_, &QPushButton::clicked, this, &MediaPlayerDialog::toStart);
  connect(end_, &QPushButton::clicked, this, &MediaPlayerDialog::toEnd);
  connect(attach_, &QPushButton::clicked, this, &MediaPlayerDialog::attachMedia);
  connect(detach_, &QPushButton::clicked, this, &MediaPlayerDialog::detachMedia);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(slider_, &QSlider::sliderPressed, this, [this] {
    suspendedInterval_ = timer_.isActive() ? timer_.interval() : 0;
    timer_.stop();
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    if (suspendedInterval_ > 0) timer_.start(suspendedInterval_);
    suspendedInterval_ = 0;
  });
  connect(slider_, &QSlider::sliderMoved, this, &MediaPlayerDialog::sliderMoved);
  timer_.setInterval(kTimerMs);
  connect(&timer_, &QTimer::timeout, this, &MediaPlayerDialog::tick);

  auto* transport = new QHBoxLayout;
  for (QPushButton* b : {play_, pause_, stop_}) transport->addWidget(b);
  transport->addSpacing(8);
  transport->addWidget(start_);
  transport->addWidget(slider_, 1);
  transport->addWidget(end_);
  auto* media = new QHBoxLayout;
  media->addWidget(attach_);
  media->addWidget(detach_);
  media->addStretch(1);
  media->addWidget(close_);
  auto* v = new QVBoxLayout(this);
  v->addWidget(area_, 1);
  v->addLayout(transport);
  v->addWidget(box_);
  v->addLayout(media);

  setPlaying(false);
  showInstructions();
  resize(520, 480);
}

MediaPlayerDialog::~MediaPlayerDialog() = default;

QPushButton* MediaPlayerDialog::button(const QString& caption) const {
  for (QPushButton* b : {play_, pause_, stop_, start_, end_, attach_, detach_, close_})
    if (QString(b->text()).remove(u'&') == caption) return b;
  return nullptr;
}

void MediaPlayerDialog::showInstructions() {
  const bool attached = !cfilename_.isEmpty();
  instructions_->setText(attached ? QStringLiteral("Media file ") + cfilename_ +
                                        QStringLiteral(" is attached to this item, click Play to play the media")
                                  : QStringLiteral("No Media File Attached to this Item-Click the Attach Media button "
                                                   "to Attach a media file"));
  play_->setEnabled(attached);
  detach_->setEnabled(attached);
}

void MediaPlayerDialog::setPlaying(bool enabled) {
  for (QWidget* w : {static_cast<QWidget*>(pause_), static_cast<QWidget*>(stop_), static_cast<QWidget*>(start_),
                     static_cast<QWidget*>(end_), static_cast<QWidget*>(slider_)})
    w->setEnabled(enabled);
  if (!enabled) slider_->setValue(0);
}

bool MediaPlayerDialog::check(bool show) {
  if (device_->lastError() == 0) return true;
  if (show)
    interaction().messageBox(mediaErrorMessage(device_->lastError(), device_->lastErrorText()), MsgIcon::Exclamation,
                             MsgButtons::Ok, kTitle);
  return false;
}

QString& MediaPlayerDialog::lastAttachFolder() {
  static QString folder;
  return folder;
}

QString MediaPlayerDialog::attachFolder() {
  // The folder a file was attached from last, else the user's videos, else
  // their music, else their home folder; never the program's own folder.
  if (!lastAttachFolder().isEmpty() && QFileInfo(lastAttachFolder()).isDir()) return lastAttachFolder();
  for (QStandardPaths::StandardLocation where : {QStandardPaths::MoviesLocation, QStandardPaths::MusicLocation}) {
    const QString folder = QStandardPaths::writableLocation(where);
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && QDir(folder) != QDir::home()) return folder;
  }
  return QDir::homePath();
}

void MediaPlayerDialog::attachMedia() {
  FileRequest r;
  r.title = QStringLiteral("Select media file to attach");
  r.filters = {QStringLiteral("Media files (*.wmv *.avi *.mov *.wav *.mid *.wma *.mpg *.mp3)"),
               QStringLiteral("All files (*)")};
  r.startFolder = attachFolder();
  const QString chosen = interaction().chooseFile(r).trimmed();
  if (chosen.isEmpty()) return;  // a cancelled chooser keeps what is attached
  lastAttachFolder() = QFileInfo(chosen).absolutePath();
  if (!writeVideo(chosen)) return;
  cfilename_ = chosen;
  showInstructions();
}

void MediaPlayerDialog::detachMedia() {
  if (!writeVideo(QString())) return;
  showStatus(QStringLiteral("Media file being removed from this item...One Moment Please"), 2);
  cfilename_.clear();
  showInstructions();
}

void MediaPlayerDialog::playMedia() {
  if (device_->statusReady() == QLatin1String("true")) {
    device_->close();
    play_->setEnabled(false);
    setPlaying(false);
    nonVisual_->hide();
    timer_.stop();
  }
  if (cfilename_.isEmpty()) return;
  if (device_->statusReady() != QLatin1String("true")) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    loading_->show();
    device_->openWindowed(cfilename_, area_);
    if (device_->lastError() != 0) {
      device_->openWindowless(cfilename_);
      if (device_->lastError() != 0) {
        loading_->hide();
        QApplication::restoreOverrideCursor();
        play_->setEnabled(true);
        interaction().messageBox(device_->lastErrorText(), MsgIcon::Exclamation, MsgButtons::Ok, kTitle);
        return;
      }
      // Sound only: said so only when the file really has no picture.
      nonVisual_->setText(device_->hasVideoTrack()
                              ? QStringLiteral("The picture of this file cannot be shown: no installed decoder "
                                               "reads its video format. Playing its sound only.")
                              : QStringLiteral("Non Visual Media File Loaded"));
      nonVisual_->show();
    } else {
      const QRect inside = area_->contentsRect();
      device_->putWindow(inside.left(), inside.top(), inside.width(), inside.height());
      device_->showWindow();
    }
    play_->setEnabled(true);
    setPlaying(true);
    loading_->hide();
    QApplication::restoreOverrideCursor();
  }
  const qint64 length = device_->length().toLongLong();
  const qint64 position = device_->position().toLongLong();
  if (length > 0 && position >= length) {
    device_->seekStart();
    check();
  }
  device_->play();
  if (check()) timer_.start(kTimerMs);
}

void MediaPlayerDialog::pauseMedia() {
  if (device_->mode() == QLatin1String("playing")) {
    device_->pause();
    check();
    timer_.stop();
    return;
  }
  playMedia();
}

void MediaPlayerDialog::stopMedia() {
  device_->close();
  check();
  timer_.stop();
  pause_->setEnabled(false);
}

void MediaPlayerDialog::toStart() {
  if (device_->statusReady() == QLatin1String("true")) {
    device_->seekStart();
    check();
  }
}

void MediaPlayerDialog::toEnd() {
  if (device_->statusReady() == QLatin1String("true")) {
    device_->seekEnd();
    check();
  }
}

void MediaPlayerDialog::tick() {
  if (device_->statusReady() != QLatin1String("true")) return;
  const int length = device_->length().toInt();
  const int position = device_->position().toInt();
  slider_->setMaximum(length);
  slider_->setValue(position);
}

void MediaPlayerDialog::sliderMoved(int value) {
  if (device_->statusReady() != QLatin1String("true")) return;
  if (value == 0) device_->seekStart();
  else device_->seekTo(value);
  check();
}

void MediaPlayerDialog::done(int r) {
  // The player owns its device: closing the screen ends what it plays.
  timer_.stop();
  device_->close();
  cfilename_.clear();
  QDialog::done(r);
}

void registerMediaPlayer() {
  registerScreen(QStringLiteral("mci_play"), [] { return new MediaPlayerDialog(dialogParent()); });
}

}  // namespace lumivel::media
