// Test-only helpers (include from tests that link Qt6::Test).
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QTest>
#include <memory>

#include "platform/globals.h"
#include "platform/screenhost.h"
#include "platform/scripted_interaction.h"

namespace lumivel::testing {

// Installs a fresh ScriptedInteraction whose failures fail the running QtTest
// function, and returns it (owned by the service slot).
inline ScriptedInteraction* installScript() {
  auto* s = new ScriptedInteraction;
  s->onFailure = [](const QString& why) {
    QTest::qFail(qPrintable("Unexpected interaction: " + why), __FILE__, __LINE__);
  };
  setInteraction(std::unique_ptr<Interaction>(s));
  return s;
}

// Clicks the button of `w` (or its children) whose text is exactly `text`
// (ignoring "&" accelerators). Returns false when there is none or it is disabled.
inline bool clickButton(QWidget* w, const QString& text) {
  for (auto* b : w->findChildren<QAbstractButton*>()) {
    if (QString(b->text()).remove('&') == QString(text).remove('&') && b->isEnabled()) {
      b->click();
      return true;
    }
  }
  return false;
}

// A plain widget made the screen host's main window (no MDI area), for
// screens that put their caption on the main window; made once per program.
inline QWidget* hostWindow() {
  static QWidget* w = [] {
    auto* m = new QWidget;
    setScreenHost(m, nullptr);
    return m;
  }();
  return w;
}

}  // namespace lumivel::testing
