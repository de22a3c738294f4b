#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>

#include "platform/globals.h"

namespace lumivel {

namespace {

QMap<KnownFolder, QString>& overrides() {
  static QMap<KnownFolder, QString> m;
  return m;
}

QString& networkOverride() {
  static QString s;
  return s;
}

QString withoutTrailingSeparator(QString p) {
  p = QDir::fromNativeSeparators(p);
  while (p.size() > 1 && p.endsWith('/') && !(p.size() == 3 && p.at(1) == ':')) p.chop(1);
  return p;
}

const char* envName(KnownFolder which) {
  switch (which) {
    case KnownFolder::Documents: return "LUMIVEL_DOCUMENTS";
    case KnownFolder::Pictures: return "LUMIVEL_PICTURES";
    case KnownFolder::CommonAppData: return "LUMIVEL_COMMON_APPDATA";
  }
  return "";
}

// The entry of `dir` named `name` without regard to case; `name` itself when none.
QString matchEntry(const QDir& dir, const QString& name) {
  if (name == QLatin1String(".") || name == QLatin1String("..")) return name;
  if (QFileInfo::exists(dir.filePath(name))) return name;
  const QStringList entries =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
  return name;
}

}  // namespace

QString knownFolder(KnownFolder which) {
  if (overrides().contains(which)) return overrides().value(which);
  const QByteArray env = qgetenv(envName(which));
  if (!env.isEmpty()) return withoutTrailingSeparator(QString::fromLocal8Bit(env));
  QString p;
  switch (which) {
    case KnownFolder::Documents:
      p = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      break;
    case KnownFolder::Pictures:
      p = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
      break;
    case KnownFolder::CommonAppData: {
      // The last of the data locations is the system-wide one (/usr/share on Linux,
      // ProgramData on Windows).
      const QStringList all = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
      p = all.isEmpty() ? QString() : all.last();
      break;
    }
  }
  return p.isEmpty() ? QString() : withoutTrailingSeparator(p);
}

void setFolderOverride(KnownFolder which, const QString& path) {
  if (path.isEmpty()) overrides().remove(which);
  else overrides().insert(which, withoutTrailingSeparator(path));
}

QString networkConfigPath() {
  const QByteArray env = qgetenv("LUMIVEL_NETWORK_CONFIG");
  if (!env.isEmpty()) return QDir::fromNativeSeparators(QString::fromLocal8Bit(env));
  if (!networkOverride().isEmpty()) return networkOverride();
#ifdef Q_OS_WIN
  return QStringLiteral("c:/Vantora Configuration/network.dbf");
#else
  return QStringLiteral("/etc/Vantora Configuration/network.dbf");
#endif
}

void setNetworkConfigPath(const QString& path) { networkOverride() = QDir::fromNativeSeparators(path); }

QString installationFolder() {
  const QByteArray env = qgetenv("LUMIVEL_INSTALL_DIR");
  if (!env.isEmpty()) return withoutTrailingSeparator(QString::fromLocal8Bit(env));
  // Installed, under any prefix: <prefix>/bin/lumivel and <prefix>/share/lumivel.
  QDir share(QCoreApplication::applicationDirPath());
  share.cdUp();
  const QString installed = share.filePath(QStringLiteral("share/lumivel"));
  if (QFileInfo(installed).isDir()) return withoutTrailingSeparator(installed);
  // In a build tree the executable sits some levels below the top, where the
  // installation folder is built (or, failing that, in the source tree).
  QDir d(QCoreApplication::applicationDirPath());
  for (int up = 0; up < 6; ++up) {
    if (QFileInfo(d.filePath(QStringLiteral("installation"))).isDir())
      return withoutTrailingSeparator(d.filePath(QStringLiteral("installation")));
    if (!d.cdUp()) break;
  }
  return withoutTrailingSeparator(installed);
}

QString installationFile(const QString& relative) { return resolvePath(installationFolder(), relative); }

QString resolvePath(const QString& base, const QString& relative) {
  QString path = withoutTrailingSeparator(base);
  const QStringList parts = QString(relative).replace('\\', '/').split('/', Qt::SkipEmptyParts);
  bool exists = QFileInfo(path).isDir();
  for (const QString& part : parts) {
    const QString name = exists ? matchEntry(QDir(path), part) : part;
    path = path.isEmpty() ? name : (path.endsWith('/') ? path + name : path + '/' + name);
    exists = exists && QFileInfo(path).isDir();
  }
  return path;
}

QString resolvePath(const QString& fullPath) {
  const QString p = QString(fullPath).replace('\\', '/');
  if (p.startsWith('/')) return resolvePath(QStringLiteral("/"), p.mid(1));
  if (p.size() >= 2 && p.at(1) == ':') return resolvePath(p.left(3), p.mid(3));
  return resolvePath(QStringLiteral("."), p);
}

bool existsNoCase(const QString& base, const QString& relative) {
  return QFileInfo::exists(resolvePath(base, relative));
}

QString dataPath(const QString& relative) { return resolvePath(globals()._datafolder, relative); }

}  // namespace lumivel
