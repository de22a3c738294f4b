// The tool bar `toolbar`: a window captioned "Toolbar" without title bar or
// close box, holding seven large picture buttons. The user cannot close it;
// it goes only when every screen is closed (collection operations,
// renumbering) and is opened again by them.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QToolButton;

namespace lumivel {

class ToolbarScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ToolbarScreen(QWidget* parent = nullptr);

  // The button with this caption, or nullptr.
  QToolButton* button(const QString& caption) const;
  QList<QToolButton*> buttons() const { return buttons_; }

  // Enables each button whose screen or procedure is registered.
  void updateStates();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QList<QToolButton*> buttons_;
};

}  // namespace lumivel
