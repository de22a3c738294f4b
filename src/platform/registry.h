// Procedures and screens by name, so menus, tool bar and command window reach
// them without link-time dependencies between subsystems.
//
//   registerProcedure("renumber", [] { checkrenumber(); });
//   registerScreen("errorlog", [] { return new ErrorLogDialog; });
//   openScreen("errorlog");
//
// Names match without case. A subsystem registers its entries from one
// function its owner calls at start-up (e.g. registerErrorsScreens()).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace lumivel {

using ProcedureFn = std::function<void()>;
using ScreenFactory = std::function<QWidget*()>;

void registerProcedure(const QString& name, ProcedureFn fn);  // replaces an earlier one
bool hasProcedure(const QString& name);
// Runs it; false when no procedure has that name.
bool runProcedure(const QString& name);
QStringList procedureNames();

void registerScreen(const QString& name, ScreenFactory factory);
bool hasScreen(const QString& name);
// Creates the screen. A QDialog that isModal() runs through
// interaction().runModal() and is deleted afterwards (returns nullptr);
// any other widget is shown with showScreen() (platform/screenhost.h) and
// returned. A second call opens a second copy. nullptr also when unknown.
QWidget* openScreen(const QString& name);
QStringList screenNames();

}  // namespace lumivel
