#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/startup.h"

namespace {

constexpr const char* kUsage = "Usage: lumivel [--no-splash] [--help] [--version]\n";

void printHelp() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n"
      "Keeps inventories of collections: objects with their numbers, descriptions,\n"
      "values, pictures and media, with reports, backups and transfer sets.\n"
      "\n"
      "Options:\n"
      "  --no-splash   start without the splash screens\n"
      "  -h, --help    show this help and exit\n"
      "  -v, --version show the version and exit\n"
      "\n"
      "Qt's own options (-platform, -display, -style, ...) are accepted as well.\n"
      "The collections live in the data folder, by default\n"
      "\"~/Documents/Vantora Software Inc/lumivel\"; see lumivel(1) for it and for\n"
      "the environment variables the program reads.\n",
      stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the window system is needed, so they work anywhere.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      printHelp();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
      std::printf("lumivel %s\n", LUMIVEL_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("lumivel"));
  QApplication::setOrganizationName(QStringLiteral("Vantora Software Inc"));
  QApplication::setApplicationVersion(QStringLiteral(LUMIVEL_VERSION));
  // Qt has taken its own options out of the arguments by now.
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--no-splash")) continue;
    std::fprintf(stderr, "lumivel: %s '%s'\n%s", arguments[i].startsWith('-') ? "unknown option" : "unexpected argument",
                 qPrintable(arguments[i]), kUsage);
    return 2;
  }
  return lumivel::app::start(arguments);
}
