/*
 * Ties name strings to factories for the collection dialogs and to calls of the collection
 * procedures, so that other code can start them by name without including their headers.
 */
#include "collections/collections_register.h"

#include "collections/backupcollection.h"
#include "collections/changeimagespath.h"
#include "collections/collection_add.h"
#include "collections/collection_delete.h"
#include "collections/collection_open.h"
#include "collections/collectionmaint.h"
#include "collections/copytonewcollection.h"
#include "collections/createtransferset.h"
#include "collections/fixdatabase.h"
#include "collections/reindx1.h"
#include "collections/restorecollection.h"
#include "collections/verify.h"
#include "platform/registry.h"

namespace lumivel::collections {

// Nothing is built here: a factory makes a new dialog when it is called. That matters because
// constructors can do real work; the one of CopyToNewCollectionDialog closes the tables and adds a
// blank row to the collection list.
void registerCollectionsScreens() {
  registerScreen(QStringLiteral("collection_open"), [] { return new CollectionOpenDialog; });
  registerScreen(QStringLiteral("collection_add"), [] { return new CollectionAddDialog; });
  registerScreen(QStringLiteral("collection_delete"), [] { return new CollectionDeleteDialog; });
  registerScreen(QStringLiteral("collectionmaint"), [] { return new CollectionMaintDialog; });
  registerScreen(QStringLiteral("copytonewcollection"), [] { return new CopyToNewCollectionDialog; });
  registerScreen(QStringLiteral("backupcollection"), [] { return new BackupCollectionDialog; });
  registerScreen(QStringLiteral("changeimagespath"), [] { return new ChangeImagesPathDialog; });
  registerScreen(QStringLiteral("verify"), [] { return new VerifyDialog; });
  registerScreen(QStringLiteral("createtransferset"), [] { return new CreateTransferSetDialog; });
  registerScreen(QStringLiteral("restorecollection"), [] { return new RestoreCollectionDialog; });
  registerProcedure(QStringLiteral("restorecollection"), [] { restorecollection(); });
  registerProcedure(QStringLiteral("dbselect"), [] { dbselect(); });
  registerProcedure(QStringLiteral("dbadd"), [] { dbadd(); });
  registerProcedure(QStringLiteral("dbdel"), [] { dbdel(); });
  // A name may stand in both registries. Screen copytonewcollection is the bare dialog, while the
  // procedure of that name closes the open screens, opens the dialog by name and brings the
  // screens back.
  registerProcedure(QStringLiteral("copytonewcollection"), [] { copytonewcollection(); });
  registerProcedure(QStringLiteral("fixdatabase"), [] { fixdatabase(); });
  registerProcedure(QStringLiteral("reindx1"), [] { reindx1(); });
}

}  // namespace lumivel::collections
