// Known folders and path helpers.
//
// Every known folder can be overridden for tests: first by setFolderOverride(),
// then by an environment variable, else QStandardPaths answers.
#pragma once

#include <QString>

namespace lumivel {

enum class KnownFolder {
  Documents,      // env LUMIVEL_DOCUMENTS
  Pictures,       // env LUMIVEL_PICTURES
  CommonAppData,  // env LUMIVEL_COMMON_APPDATA (all-users application data)
};

// The folder's path without trailing separator, or "" when it cannot be found.
QString knownFolder(KnownFolder which);
void setFolderOverride(KnownFolder which, const QString& path);  // "" removes it

// The network configuration table: env LUMIVEL_NETWORK_CONFIG, else a
// setNetworkConfigPath() value, else "/etc/Vantora Configuration/network.dbf"
// ("c:/Vantora Configuration/network.dbf" on Windows).
QString networkConfigPath();
void setNetworkConfigPath(const QString& path);  // "" removes the override

// The installation folder (template folder `default`, help/, reports/,
// pictures): env LUMIVEL_INSTALL_DIR; else the installed share folder
// (<prefix>/share/lumivel beside <prefix>/bin) when there is one; else
// "installation" in the executable's build tree (walking up from the
// executable's folder). No trailing separator.
QString installationFolder();
// A file of the installation, matched without case ("help/contexts.txt").
QString installationFile(const QString& relative);

// Joins `relative` (written with "\" or "/", e.g. "sharedfiles\errorlog.dbf")
// onto `base`, matching each existing component without regard to case, as on
// the platform the data comes from. Components that do not exist are kept as
// written, so the result also names files still to be created.
QString resolvePath(const QString& base, const QString& relative);
// Same, for one full path ("/data/Sample/OBJECT.DBF").
QString resolvePath(const QString& path);
// True when resolvePath(base, relative) names an existing file or folder.
bool existsNoCase(const QString& base, const QString& relative);

// Path of a folder in the data folder: dataPath("sharedfiles") etc.; resolved without case.
QString dataPath(const QString& relative);

}  // namespace lumivel
