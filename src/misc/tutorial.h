// The tutorial `prof_s1` (frmProf): eight slides told by Tutorix Collector,
// from the memo fields s1 .. s8 of the first record of the shared table
// `prof`.
//
// "Next" goes on and wraps from slide 8 to 1; arriving on slide 8 by "Next"
// enables "Close". "Previous" goes back and wraps from 1 to 8 without
// enabling it. Until "Close" is enabled neither Escape nor the window
// manager closes the tutorial. The check box stores company.show_prof at
// once; start-up shows the tutorial when that flag is set.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextBrowser;

namespace lumivel::misc {

inline constexpr int kSlideCount = 8;

class TutorialDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TutorialDialog(QWidget* parent = nullptr);

  int slide() const { return slide_; }  // 1 .. 8
  const QStringList& slides() const { return slides_; }
  QTextBrowser* textArea() const { return text_; }
  QCheckBox* startupBox() const { return startup_; }
  QPushButton* previousButton() const { return previous_; }
  QPushButton* nextButton() const { return next_; }
  QPushButton* closeButton() const { return close_; }

  void next();
  void previous();

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void showSlide(int slide);
  void storeStartupChoice();

  QStringList slides_;
  int slide_ = 1;
  QTextBrowser* text_ = nullptr;
  QCheckBox* startup_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* close_ = nullptr;
};

// The eight slide texts of the first record of `prof`: the open table of
// that name when there is one, else the shared table read for the moment.
// Missing slides are empty; a table that cannot be read goes to the error
// handler.
QStringList tutorialSlides();

// company.show_prof of the open owner table (false when it cannot be read).
bool showTutorialAtStartup();

}  // namespace lumivel::misc
