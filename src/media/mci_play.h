// The media player `mci_play`: attaches, detaches and plays the audio or
// video file of the current object (`object.video` holds its path).
#pragma once

#include <QDialog>
#include <QTimer>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

namespace lumivel::media {

class MediaDevice;

class MediaPlayerDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MediaPlayerDialog(QWidget* parent = nullptr);
  ~MediaPlayerDialog() override;

  // The controls, by their captions: "Play", "Pause", "Stop", "<", ">",
  // "Attach Media", "Detach Media", "Close".
  QPushButton* button(const QString& caption) const;
  QSlider* slider() const { return slider_; }
  QLabel* instructions() const { return instructions_; }
  QLabel* loadingNotice() const { return loading_; }
  QLabel* nonVisualNotice() const { return nonVisual_; }
  QFrame* playerArea() const { return area_; }
  MediaDevice& device() const { return *device_; }
  const QString& cfilename() const { return cfilename_; }
  bool timerRunning() const { return timer_.isActive(); }

  void attachMedia();
  // Where the Attach Media chooser starts: the folder of the last file
  // attached, else the user's Videos, else Music, else the home folder.
  static QString attachFolder();
  // Forgets the folder of the last file attached (as a new session starts).
  static void forgetAttachFolder() { lastAttachFolder().clear(); }
  void detachMedia();
  void playMedia();
  void pauseMedia();
  void stopMedia();
  void toStart();
  void toEnd();
  // The position timer's work (every 360 ms while playing).
  void tick();
  // The slider moved to `value` by the user.
  void sliderMoved(int value);

  static constexpr int kHelpContext = 185;
  static constexpr int kTimerMs = 360;

 protected:
  void done(int r) override;

 private:
  // Sends the reply of a command through: true when it succeeded; shows the
  // error (text and number) when it did not and `show` is set.
  bool check(bool show = true);
  void setPlaying(bool enabled);
  void showInstructions();
  static QString& lastAttachFolder();

  MediaDevice* device_;
  QString cfilename_;
  QFrame* area_;
  QGroupBox* box_;
  QLabel* instructions_;
  QLabel* loading_;
  QLabel* nonVisual_;
  QPushButton* play_;
  QPushButton* pause_;
  QPushButton* stop_;
  QPushButton* start_;
  QPushButton* end_;
  QPushButton* attach_;
  QPushButton* detach_;
  QPushButton* close_;
  QSlider* slider_;
  QTimer timer_;
  int suspendedInterval_ = 0;
};

void registerMediaPlayer();

}  // namespace lumivel::media
