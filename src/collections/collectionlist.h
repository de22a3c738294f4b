// What the collection screens share: short names, the collection list
// `database` and its saved copy `temp`, collection folders on disk, the
// caption, and the frame of closing and reopening the screens.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "xbase/status.h"

namespace xbase {
class Table;
}

namespace lumivel {
class Procedure;
}

namespace lumivel::collections {

// ---- Short names ------------------------------------------------------------------

inline constexpr int kShortNameMax = 30;
// Letters A-Z (either case), 1 to 30 of them: a name that can only ever name
// one folder directly under the data folder.
bool isShortName(const QString& name);
// Two names are the same collection when their trimmed texts are equal
// without regard to case.
bool sameName(const QString& a, const QString& b);
bool isSample(const QString& name);

// The check of a new short name when its box is left: "" when `typed` may
// name a new collection, else the notice that refuses it (`reservedNotice`
// for Sample, "Collection already exists, try another name..." for a name of
// the saved list or of a folder that already holds a collection).
QString refusalOfNewName(const QString& typed, const QStringList& listed, const QString& reservedNotice);

// ---- The collection list -------------------------------------------------------------

// <shared folder>/database.dbf and its saved copy <shared folder>/temp.dbf.
QString listPath();
QString savedListPath();
// Short names of the rows of a list file (deleted rows left out), "" rows included.
QStringList listNames(const QString& dbfPath);

// Copies database.dbf/.cdx to temp.dbf/.cdx, replacing an earlier copy.
bool saveList(Procedure& p);
// Puts temp.dbf/.cdx back as database.dbf/.cdx (renamed, so a full disk
// cannot stop it); the saved copy is gone afterwards.
bool restoreList(Procedure& p);
// Removes temp.dbf/.cdx.
void dropSavedList();

// Opens the list into the work area `database` for exclusive use, in name
// order on its first row; nullptr (reported) when another workstation has it.
xbase::Table* openListExclusive(Procedure& p);

// Marks deleted, one committed edit each, the rows of `list` whose short name
// `drop` accepts, walking the list in its current order; stops at the first
// row that cannot be changed.
using NameTest = std::function<bool(const QString& name)>;
xbase::Status deleteListRows(xbase::Table* list, const NameTest& drop);

// How the Create and Clone screens start: every table closed, the list
// saved (its names in *listed), opened for this program alone and given a
// blank row to edit. True when that row is there.
bool beginNewListRow(Procedure& p, QStringList* listed);
// Writes `name` and `description` into that row (the last in record order)
// and puts the list back in name order; *written tells whether the row took
// them, even when the order could not be set again.
xbase::Status writeNewListRow(xbase::Table* list, const QString& name, const QString& description,
                              bool* written = nullptr);
// Marks that row deleted again (the screen was cancelled).
xbase::Status deleteNewListRow(xbase::Table* list);

// ---- Collection folders -----------------------------------------------------------------

// The folder of the collection `name` directly under the data folder: the
// folder of exactly that name when there is one, else the one folder whose
// name differs only in case. "" for a name that cannot name a collection
// folder, for a symbolic link, or when several folders match.
QString existingFolder(const QString& name);
// True when a folder of that name (any case) holds object.dbf.
bool folderHoldsCollection(const QString& name);
// Folders of the data folder that are never collections (default,
// sharedfiles, transfer, ...).
bool isReservedFolder(const QString& name);

// The .dbf files of a collection folder that another workstation holds
// open (the exclusive open fails); empty when none. With `held`, the tables
// that did open stay open there (for this program alone) until the caller
// drops them.
QStringList tablesInUse(const QString& folder, std::vector<std::unique_ptr<xbase::Table>>* held = nullptr);

// A new, hidden folder in the data folder to build a collection in before it
// is given its name, in *staging; a failure (1104) when it cannot be made.
xbase::Status makeStagingFolder(const QString& name, QString* staging);
// Gives the staging folder its final name. Fails when a folder of that name
// holds anything.
xbase::Status commitStagingFolder(const QString& staging, const QString& finalPath);
// Removes a folder and the plain files directly in it (links are removed, never
// followed); sub-folders stay, and then so does the folder. A failure (1104)
// when the folder is still there afterwards.
xbase::Status removeFolderFiles(const QString& folder);

// The file in a staging folder that its builder holds locked for as long
// as it works there; never copied into a collection.
inline constexpr const char* kStagingMark = ".building";
// True for a name makeStagingFolder gives (".NAME-XXXXXX").
bool isStagingName(const QString& fileName);
// Removes the staging folders of the data folder that nobody is building
// in any more (left by a crash): their mark is not locked, or they have no
// mark and are older than a few minutes. Folders still being built stay.
void removeLeftStagingFolders();

// Whether a collection folder waits for the disk before it gets its name:
// the program always does; a benchmark that compares with tools that sync
// nothing may not.
enum class Durability { Synced, Unsynced };

// Makes the collection folder for `name` (an empty folder of that name, in
// any case, is taken over; otherwise <data folder>/<name>): `files` are copied
// into a hidden staging folder, `prepare` (may be empty) finishes the copies
// there (or makes more files there), and only then does the folder get its
// name. Inside the staging folder files are written in place: it is
// invisible until its rename, and a crash leaves only the staging folder,
// which the next Create, Clone or Repair removes. Synced: every file and
// the folder reach the disk before the rename, and the rename before the
// return. Every failure goes to the error handler through `p`, and no
// folder is left behind. Returns the collection folder, or "".
using PrepareFolder = std::function<xbase::Status(const QString& staged)>;
QString buildCollectionFolder(Procedure& p, const QString& name, const QStringList& files,
                              const PrepareFolder& prepare, Durability durability = Durability::Synced);

// Whether opening `dbfPath` (`opened`, and the table `t` when it opened)
// found its structural index lost: too damaged to open, or missing, so that
// the table opened read-only, or kept read-only by nothing but index files
// of another program beside it (which a rebuild sets aside).
bool indexLost(const QString& dbfPath, const xbase::Status& opened, const xbase::Table* t);
// Opens `dbfPath`, the table `name` of the layouts, for this program alone.
// An index found lost is first built anew from the records, with the tags
// the layout defines (the records and memos stay as they are); *rebuilt
// (optional) tells whether it was.
xbase::Status openRepairingIndex(const QString& dbfPath, std::string_view name, std::unique_ptr<xbase::Table>* out,
                                 bool* rebuilt = nullptr);

// Replaces <folder>/<base>.<ext> by <folder>/<stagingBase>.<ext> for every
// extension, by renames: either every file is replaced or none is.
xbase::Status replaceTableFiles(const QString& folder, const QString& stagingBase, const QString& base,
                                const QStringList& extensions);

// ---- Owner table, caption, screens ----------------------------------------------------------

// Sets company.lastdb to `name` in every row (or only the current one).
void setLastDb(Procedure& p, const QString& name, bool everyRow = true);

// "Vantora Lumivel Edition-The current active collection is " + global.
QString collectionCaption();
// Puts collectionCaption() on the main window.
void setCollectionCaption();

// Closes every open screen (and so their pending changes).
void closeScreens();
// Opens the tool bar and the object information form again.
void restartScreens();

}  // namespace lumivel::collections
