#include <QApplication>

#include "app/startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("lumivel"));
  QApplication::setOrganizationName(QStringLiteral("Vantora Software Inc"));
  QApplication::setApplicationVersion(QStringLiteral(LUMIVEL_VERSION));
  return lumivel::app::start(QApplication::arguments());
}
