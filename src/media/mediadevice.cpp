#include "media/mediadevice.h"

#include <algorithm>

#include <QAudioOutput>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>

#include "media/mediaprobe.h"

namespace lumivel::media {

namespace {

int g_loadTimeoutMs = 8000;

// Qt Multimedia on Debian has a GStreamer and an FFmpeg backend; the FFmpeg
// one misbehaves on machines without a sound device, so GStreamer is used
// unless the environment chose otherwise. It must be set before the first
// player exists.
void chooseBackend() {
  static const bool chosen = [] {
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
    return true;
  }();
  (void)chosen;
}

}  // namespace

QString mediaErrorMessage(int number, const QString& text) {
  return text + QStringLiteral(" (") + QString::number(number).rightJustified(10) + QStringLiteral(")");
}

void MediaDevice::setLoadTimeoutMs(int ms) { g_loadTimeoutMs = ms; }

MediaDevice::MediaDevice(QObject* parent) : QObject(parent) { chooseBackend(); }

MediaDevice::~MediaDevice() { close(); }

QString MediaDevice::ok(const QString& reply) {
  error_ = 0;
  errorText_.clear();
  return reply;
}

QString MediaDevice::fail(int number, const QString& text) {
  error_ = number;
  errorText_ = text.trimmed();
  return {};
}

bool MediaDevice::requireOpen() {
  if (open_) return true;
  fail(kMediaNotOpen, QStringLiteral("The device is not open. Play the file first."));
  return false;
}

QString MediaDevice::open(const QString& path, QWidget* parent, bool windowed) {
  close();
  videoTracks_ = audioTracks_ = 0;
  if (path.trimmed().isEmpty() || !QFileInfo(path).isFile())
    return fail(kMediaFileNotFound, QStringLiteral("Cannot find the specified file. Make sure the path and filename are correct."));
  player_ = std::make_unique<QMediaPlayer>();
  audio_ = new QAudioOutput(player_.get());
  player_->setAudioOutput(audio_);
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  bool failed = false;
  QString why;
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(player_.get(), &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus s) {
    if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia) loop.quit();
    if (s == QMediaPlayer::InvalidMedia) {
      failed = true;
      loop.quit();
    }
  });
  connect(player_.get(), &QMediaPlayer::errorOccurred, &loop, [&](QMediaPlayer::Error, const QString& text) {
    failed = true;
    why = text;
    loop.quit();
  });
  player_->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
  const QMediaPlayer::MediaStatus now = player_->mediaStatus();
  if (now == QMediaPlayer::InvalidMedia) failed = true;
  if (!failed && now != QMediaPlayer::LoadedMedia && now != QMediaPlayer::BufferedMedia) {
    timer.start(g_loadTimeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  const QMediaPlayer::MediaStatus status = player_->mediaStatus();
  if (!failed && status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia) {
    player_.reset();
    return fail(kMediaTimeOut, QStringLiteral("The file did not load in time; it may be damaged or too slow to reach."));
  }
  if (failed) {
    player_.reset();
    return fail(kMediaCannotPlay,
                QStringLiteral("This file cannot be played: it may be damaged, or it is in a format that no "
                               "installed decoder reads.") +
                    (why.isEmpty() ? QString() : QStringLiteral(" The player says: %1").arg(why.trimmed())));
  }
  // The player lists only the streams it can decode; the container says
  // what is there.
  const MediaTracks inFile = probeTracks(path);
  videoTracks_ = std::max(int(player_->videoTracks().size()), inFile.video ? 1 : 0);
  audioTracks_ = std::max(int(player_->audioTracks().size()), inFile.audio ? 1 : 0);
  if (windowed) {
    if (!player_->hasVideo()) {
      player_.reset();
      if (videoTracks_ > 0)
        return fail(kMediaNoVideoDecoder, QStringLiteral("The file holds a picture, but no installed decoder can show it."));
      return fail(kMediaNoWindow, QStringLiteral("The file holds no picture to show in a window."));
    }
    video_ = new QVideoWidget(parent);
    video_->setObjectName(QStringLiteral("mediaWindow"));
    video_->hide();
    player_->setVideoOutput(video_);
  }
  open_ = true;
  return ok();
}

QString MediaDevice::openWindowed(const QString& path, QWidget* parent) { return open(path, parent, true); }
QString MediaDevice::openWindowless(const QString& path) { return open(path, nullptr, false); }

QString MediaDevice::statusReady() { return ok(open_ ? QStringLiteral("true") : QStringLiteral("false")); }

QString MediaDevice::length() {
  if (!requireOpen()) return {};
  return ok(QString::number(player_->duration()));
}

QString MediaDevice::position() {
  if (!requireOpen()) return {};
  return ok(QString::number(player_->position()));
}

QString MediaDevice::mode() {
  if (!open_) return ok(QStringLiteral("not ready"));
  switch (player_->playbackState()) {
    case QMediaPlayer::PlayingState: return ok(QStringLiteral("playing"));
    case QMediaPlayer::PausedState: return ok(QStringLiteral("paused"));
    case QMediaPlayer::StoppedState: break;
  }
  return ok(QStringLiteral("stopped"));
}

QString MediaDevice::seekStart() { return seekTo(0); }

QString MediaDevice::seekEnd() {
  if (!requireOpen()) return {};
  return seekTo(player_->duration());
}

QString MediaDevice::seekTo(qint64 ms) {
  if (!requireOpen()) return {};
  player_->setPosition(std::max<qint64>(0, ms));
  return ok();
}

QString MediaDevice::play() {
  if (!requireOpen()) return {};
  player_->play();
  if (player_->error() != QMediaPlayer::NoError)
    return fail(kMediaCannotPlay, player_->errorString());
  return ok();
}

QString MediaDevice::pause() {
  if (!requireOpen()) return {};
  player_->pause();
  return ok();
}

QString MediaDevice::close() {
  if (player_) {
    player_->stop();
    player_->setVideoOutput(nullptr);
  }
  player_.reset();
  audio_ = nullptr;
  delete video_;
  video_ = nullptr;
  open_ = false;
  return ok();
}

QWidget* MediaDevice::window() const { return video_; }

QString MediaDevice::putWindow(int left, int top, int width, int height) {
  if (!requireOpen()) return {};
  if (video_) video_->setGeometry(left, top, width, height);
  return ok();
}

QString MediaDevice::showWindow() {
  if (!requireOpen()) return {};
  if (video_) video_->show();
  return ok();
}

bool MediaDevice::hasVideo() const { return player_ && player_->hasVideo(); }

}  // namespace lumivel::media
