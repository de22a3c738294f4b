// A media device answering the commands the player screen sends, with one
// error contract: every command returns its reply text; when it fails it
// leaves an error number and its text (lastError(), lastErrorText()), and a
// command that succeeds resets the number to 0.
//
// Behind it is Qt Multimedia (on Debian its GStreamer backend). Opening waits
// for the file to load, but never longer than the load time-out, so a file
// that cannot be played fails instead of hanging the screen. A windowed open
// needs a picture: a file holding only sound fails it and opens windowless.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;
class QWidget;

namespace lumivel::media {

// Error numbers of the device, in the multimedia interface's own range.
enum MediaError : int {
  kMediaOk = 0,
  kMediaNotOpen = 263,       // "The device is not open."
  kMediaFileNotFound = 275,  // "Cannot find the specified file. ..."
  kMediaNoWindow = 286,      // "The file holds no picture to show in a window."
  kMediaCannotPlay = 296,    // "The specified file cannot be played ..."
  kMediaTimeOut = 277,       // "The file did not load in time."
  kMediaNoVideoDecoder = 287,  // a picture track that nothing installed can decode
};

class MediaDevice : public QObject {
  Q_OBJECT
 public:
  explicit MediaDevice(QObject* parent = nullptr);
  ~MediaDevice() override;

  // -- Commands (each returns its reply; "" for commands without one)
  QString openWindowed(const QString& path, QWidget* parent);  // as a child window of `parent`
  QString openWindowless(const QString& path);
  QString statusReady();          // "true" when a file is open, "false" otherwise
  QString length();               // milliseconds
  QString position();             // milliseconds
  QString mode();                 // "playing", "paused", "stopped", "not ready"
  QString seekStart();
  QString seekEnd();
  QString seekTo(qint64 ms);
  QString play();
  QString pause();
  QString close();
  // The device window (nullptr without a windowed open) and its geometry.
  QWidget* window() const;
  QString putWindow(int left, int top, int width, int height);
  QString showWindow();

  int lastError() const { return error_; }
  QString lastErrorText() const { return errorText_; }
  bool hasVideo() const;
  // What the open file's streams hold, as its container says (whether or not
  // they can be decoded): known after a successful open, or a windowed
  // open that failed for want of a picture.
  bool hasVideoTrack() const { return videoTracks_ > 0; }
  bool hasAudioTrack() const { return audioTracks_ > 0; }

  // How long an open waits for the file to load (tests shorten it).
  static void setLoadTimeoutMs(int ms);

 private:
  QString open(const QString& path, QWidget* parent, bool windowed);
  QString ok(const QString& reply = {});
  QString fail(int number, const QString& text);
  bool requireOpen();

  std::unique_ptr<QMediaPlayer> player_;
  QAudioOutput* audio_ = nullptr;
  QVideoWidget* video_ = nullptr;
  bool open_ = false;
  int videoTracks_ = 0;
  int audioTracks_ = 0;
  int error_ = 0;
  QString errorText_;
};

// The text of an error as the player shows it: the text, then the number
// right-aligned in ten characters in parentheses.
QString mediaErrorMessage(int number, const QString& text);

}  // namespace lumivel::media
