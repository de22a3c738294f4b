// The media player over a real object table, playing a short WAV made here
// and a tiny video made with GStreamer's test source.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "data/schema.h"
#include "data/tables.h"
#include "media/mci_play.h"
#include "media/mediadevice.h"
#include "platform/globals.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "xbase/table.h"
#include "../screenshot.h"

using namespace lumivel;
using namespace lumivel::media;

namespace {

// A mono 16-bit WAV of a 440 Hz tone.
QString writeWav(const QString& path, double seconds) {
  const int rate = 8000;
  const int samples = int(rate * seconds);
  QByteArray pcm;
  for (int i = 0; i < samples; ++i) {
    const qint16 v = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
  }
  auto le32 = [](quint32 v) { QByteArray b(4, 0); for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xff); return b; };
  auto le16 = [](quint16 v) { QByteArray b(2, 0); b[0] = char(v & 0xff); b[1] = char(v >> 8); return b; };
  QByteArray wav = "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
                   le32(rate * 2) + le16(2) + le16(16) + "data" + le32(pcm.size()) + pcm;
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(wav);
  return path;
}

// With LUMIVEL_SCREENSHOTS set, keeps a picture of `w` there for looking at.
void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name, {.waitMs = 300, .screen = true}); }

bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QTest::qWait(20);
  return cond();
}

}  // namespace

class PlayerTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<xbase::Workspace> ws_;
  ScriptedInteraction* script_ = nullptr;
  QString wav_, longWav_, video_, mp4_, avi_;

  xbase::Table* object() { return ws_->area("object"); }
  QString video() {
    QString out;
    if (!data::memoText(object(), "video", &out).ok()) return "<unreadable>";
    return out;
  }

 private slots:
  void initTestCase() {
    setStatusTimeScale(0.001);
    wav_ = writeWav(dir_.filePath("chime.wav"), 0.4);
    longWav_ = writeWav(dir_.filePath("long.wav"), 3);
    video_ = dir_.filePath("clip.avi");
    const QString gst = QStandardPaths::findExecutable("gst-launch-1.0");
    QVERIFY2(!gst.isEmpty(), "gst-launch-1.0 is missing: install gstreamer1.0-tools (scripts/deps.sh)");
    QProcess p;
    p.start(gst, {"-q", "videotestsrc", "num-buffers=10", "!", "video/x-raw,width=64,height=48,framerate=10/1",
                  "!", "jpegenc", "!", "avimux", "!", "filesink", "location=" + video_});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(QFileInfo(video_).size() > 0, qPrintable(p.readAllStandardError()));
    // The common kinds: H.264 in MP4, and MPEG-4 video with MP3 sound in AVI.
    mp4_ = dir_.filePath("clip.mp4");
    avi_ = dir_.filePath("mpeg4.avi");
    const QStringList picture{"videotestsrc", "num-buffers=45", "!", "video/x-raw,width=160,height=120,framerate=15/1"};
    const QList<QStringList> pipelines{
        picture + QStringList{"!", "x264enc", "!", "mp4mux", "!", "filesink", "location=" + mp4_},
        picture + QStringList{"!", "avenc_mpeg4", "!", "avimux", "name=mux", "!", "filesink", "location=" + avi_,
                              "audiotestsrc", "num-buffers=20", "!", "audioconvert", "!", "lamemp3enc", "!", "mux."}};
    for (const QStringList& args : pipelines) {
      QProcess enc;
      enc.start(gst, QStringList{"-q"} + args);
      QVERIFY(enc.waitForFinished(30000));
      QVERIFY2(enc.exitCode() == 0, qPrintable("gst-launch-1.0 " + args.join(' ') + "\n" + enc.readAllStandardError() +
                                               "\n(x264enc, avenc_mpeg4 and lamemp3enc come with "
                                               "gstreamer1.0-plugins-ugly, -libav and -good: scripts/deps.sh)"));
    }
  }

  void init() {
    script_ = testing::installScript();
    clearStatusLog();
    ws_ = std::make_unique<xbase::Workspace>();
    QFile::remove(dir_.filePath("object.dbf"));
    QVERIFY(data::createTable("object", dir_.path().toStdString()).ok());
    QVERIFY(ws_->use(dir_.filePath("object.dbf").toStdString(), xbase::OpenMode::Exclusive, "object").ok());
    QVERIFY(object()->appendBlank().ok());
    QVERIFY(object()->replace("type", xbase::Value(std::string("Sterling silver teapot with lid and stand"))).ok());
    QVERIFY(object()->flush().ok());
    globals().workspace = ws_.get();
  }

  void cleanup() {
    QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n')));
    globals().workspace = nullptr;
    ws_.reset();
  }

  void errorText() {
    QCOMPARE(mediaErrorMessage(296, "Cannot play."), QString("Cannot play. (       296)"));
  }

  void openingStates_data() {
    QTest::addColumn<bool>("attached");
    QTest::newRow("nothing attached") << false;
    QTest::newRow("attached") << true;
  }
  void openingStates() {
    QFETCH(bool, attached);
    if (attached) QVERIFY(data::writeText(object(), "video", wav_).ok());
    MediaPlayerDialog d;
    QCOMPARE(d.windowTitle(), QString("Vantora Multimedia Player = Sterling silver teapot wi"));
    QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(d.button("Play")->isEnabled(), attached);
    QCOMPARE(d.button("Detach Media")->isEnabled(), attached);
    QVERIFY(d.button("Attach Media")->isEnabled());
    for (const char* b : {"Pause", "Stop", "<", ">"}) QVERIFY2(!d.button(b)->isEnabled(), b);
    QVERIFY(!d.slider()->isEnabled());
    QVERIFY(d.loadingNotice()->isHidden());
    QVERIFY(d.nonVisualNotice()->isHidden());
    QCOMPARE(d.instructions()->text(),
             attached ? "Media file " + wav_ + " is attached to this item, click Play to play the media"
                      : QString("No Media File Attached to this Item-Click the Attach Media button to Attach a media file"));
    QCOMPARE(d.button("Play")->text(), QString("&Play"));
    QCOMPARE(d.button("Pause")->text(), QString("P&ause"));
    QCOMPARE(d.button("Stop")->text(), QString("&Stop"));
  }

  void attachCancelDetach() {
    MediaPlayerDialog d;
    script_->answerFile("  " + wav_ + " ");
    d.button("Attach Media")->click();
    QCOMPARE(video(), wav_);
    QCOMPARE(d.cfilename(), wav_);
    QVERIFY(d.button("Play")->isEnabled());
    QCOMPARE(script_->asked().at(0).title, QString("Select media file to attach"));
    QVERIFY(script_->asked().at(0).file.filters.at(0).contains("*.wmv *.avi *.mov *.wav *.mid *.wma *.mpg *.mp3"));

    script_->answerFile(QString());
    d.button("Attach Media")->click();
    QCOMPARE(video(), wav_);
    QVERIFY(d.button("Play")->isEnabled());

    d.button("Detach Media")->click();
    QCOMPARE(video(), QString());
    QVERIFY(QFileInfo::exists(wav_));
    QVERIFY(!d.button("Play")->isEnabled());
    QVERIFY(!d.button("Detach Media")->isEnabled());
    QCOMPARE(statusLog().size(), 1);
    QCOMPARE(statusLog().at(0).text, QString("Media file being removed from this item...One Moment Please"));
    QCOMPARE(statusLog().at(0).seconds, 2.0);
  }

  // Sound alone opens only windowless; Pause while paused plays again from the start.
  void soundPlaysWindowless() {
    QVERIFY(data::writeText(object(), "video", longWav_).ok());
    MediaPlayerDialog d;
    d.show();
    d.button("Play")->click();
    QVERIFY(script_->asked().isEmpty());
    QVERIFY(!d.nonVisualNotice()->isHidden());
    QVERIFY(d.loadingNotice()->isHidden());
    QVERIFY(d.device().window() == nullptr);
    for (const char* b : {"Play", "Pause", "Stop", "<", ">"}) QVERIFY2(d.button(b)->isEnabled(), b);
    QVERIFY(d.timerRunning());
    QVERIFY(waitFor([&] { return d.device().mode() == "playing"; }));
    QVERIFY(waitFor([&] { return d.device().position().toInt() > 300; }));
    d.tick();
    QVERIFY(d.slider()->maximum() >= 2900);
    QVERIFY(d.slider()->value() > 0);
    keepShot(&d, "player_sound");

    d.button("Pause")->click();
    QVERIFY(waitFor([&] { return d.device().mode() == "paused"; }));
    QVERIFY(!d.timerRunning());
    d.button("Pause")->click();  // not playing: acts as Play, from the beginning
    QVERIFY(d.timerRunning());
    QVERIFY(d.device().position().toInt() < 300);

    d.button("Stop")->click();
    QCOMPARE(d.device().statusReady(), QString("false"));
    QVERIFY(!d.button("Pause")->isEnabled());
    QVERIFY(!d.timerRunning());
  }

  void playedToTheEndPlaysAgain() {
    QVERIFY(data::writeText(object(), "video", wav_).ok());
    MediaPlayerDialog d;
    d.show();
    d.button("Play")->click();
    QVERIFY(waitFor([&] { return d.device().mode() == "stopped"; }, 8000));
    d.button("Play")->click();
    QVERIFY(waitFor([&] { return d.device().mode() == "playing"; }));
    QVERIFY(d.device().position().toInt() < 300);
  }

  void videoOpensInThePlayerArea() {
    QVERIFY(data::writeText(object(), "video", video_).ok());
    MediaPlayerDialog d;
    d.show();
    d.button("Play")->click();
    QVERIFY2(script_->asked().isEmpty(), qPrintable(script_->asked().value(0).text));
    QVERIFY(d.nonVisualNotice()->isHidden());
    QVERIFY(d.device().window() != nullptr);
    QCOMPARE(d.device().window()->parentWidget(), d.playerArea());
    QVERIFY(d.device().window()->isVisible());
    keepShot(&d, "player_video");
  }

  // The common video kinds open in the player area with their picture; the
  // notice about a file without a picture stays hidden.
  void commonVideoKindsShowTheirPicture_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("H.264 in MP4") << "clip.mp4";
    QTest::newRow("MPEG-4 and MP3 in AVI") << "mpeg4.avi";
  }
  void commonVideoKindsShowTheirPicture() {
    QFETCH(QString, file);
    QVERIFY(data::writeText(object(), "video", dir_.filePath(file)).ok());
    MediaPlayerDialog d;
    d.show();
    d.button("Play")->click();
    QVERIFY2(script_->asked().isEmpty(), qPrintable(script_->asked().value(0).text));
    QVERIFY(d.device().hasVideoTrack());
    QVERIFY(d.device().window() != nullptr);
    QVERIFY(d.device().window()->isVisible());
    QVERIFY(d.nonVisualNotice()->isHidden());
    // It plays: the position moves on.
    QVERIFY(waitFor([&] { return d.device().position().toInt() > 400; }));
    keepShot(&d, "player_" + QFileInfo(file).suffix());
    // A sound file has no picture track: that is what the notice says.
    d.button("Stop")->click();
    QVERIFY(data::writeText(object(), "video", wav_).ok());
    MediaPlayerDialog sound;
    sound.show();
    sound.button("Play")->click();
    QVERIFY(!sound.device().hasVideoTrack());
    QCOMPARE(sound.nonVisualNotice()->text(), QString("Non Visual Media File Loaded"));
  }

  // Without the decoders (their rank set to none), the AVI plays its sound
  // and says that its picture cannot be shown, not that it has none.
  void undecodablePictureIsNamed() {
    qputenv("GST_PLUGIN_FEATURE_RANK", "avdec_mpeg4:0");
    QProcess probe;  // the rank is read as GStreamer starts: a child process sees it
    probe.start(QCoreApplication::applicationFilePath(), {"decoderlessAvi"});
    qunsetenv("GST_PLUGIN_FEATURE_RANK");
    QVERIFY(probe.waitForFinished(30000));
    QVERIFY2(probe.exitCode() == 0, qPrintable(probe.readAllStandardOutput().right(3000)));
  }
  void decoderlessAvi() {
    if (qgetenv("GST_PLUGIN_FEATURE_RANK").isEmpty()) return;  // run by undecodablePictureIsNamed
    QVERIFY(data::writeText(object(), "video", avi_).ok());
    MediaPlayerDialog d;
    d.show();
    d.button("Play")->click();
    QVERIFY2(script_->asked().isEmpty(), qPrintable(script_->asked().value(0).text));
    QVERIFY(d.device().hasVideoTrack());
    QVERIFY(d.device().window() == nullptr);
    QVERIFY(!d.nonVisualNotice()->isHidden());
    QVERIFY2(d.nonVisualNotice()->text().contains("cannot be shown"), qPrintable(d.nonVisualNotice()->text()));
  }

  // Attach Media starts in the user's videos (or music, or home folder),
  // then in the folder the last file came from.
  void attachStartsInTheUsersFolders() {
    MediaPlayerDialog::forgetAttachFolder();
    MediaPlayerDialog d;
    script_->answerFile(wav_);
    d.button("Attach Media")->click();
    const QString first = script_->asked().at(0).file.startFolder;
    QVERIFY2(QStringList({QStandardPaths::writableLocation(QStandardPaths::MoviesLocation),
                          QStandardPaths::writableLocation(QStandardPaths::MusicLocation), QDir::homePath()})
                 .contains(first),
             qPrintable(first));
    QVERIFY(first != QCoreApplication::applicationDirPath());
    script_->answerFile(QString());
    d.button("Attach Media")->click();
    QCOMPARE(script_->asked().at(1).file.startFolder, QFileInfo(wav_).absolutePath());
  }

  // A file that is no media, or is gone: the error text alone, nothing plays.
  void unplayable_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::newRow("not media") << "notes.wav" << "cannot be played";
    QTest::newRow("missing") << "gone.mp3" << "Cannot find the specified file";
  }
  void unplayable() {
    QFETCH(QString, file);
    QFETCH(QString, text);
    const QString path = dir_.filePath(file);
    if (file == "notes.wav") {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("This is not a sound file at all, only some text.\n");
    }
    QVERIFY(data::writeText(object(), "video", path).ok());
    MediaPlayerDialog d;
    d.show();
    script_->answerMessage(MsgAnswer::Ok);
    d.button("Play")->click();
    QCOMPARE(script_->asked().size(), 1);
    QVERIFY2(script_->asked().at(0).text.contains(text), qPrintable(script_->asked().at(0).text));
    QVERIFY(!script_->asked().at(0).text.contains(" ("));
    QVERIFY(d.loadingNotice()->isHidden());
    QCOMPARE(d.device().statusReady(), QString("false"));
    QVERIFY(!d.button("Pause")->isEnabled());
    QVERIFY(d.button("Play")->isEnabled());
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  PlayerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "media_player_test.moc"
