// The collection screens and procedures by name.
#pragma once

namespace lumivel::collections {

// Screens collection_open, collection_add, collection_delete, collectionmaint,
// copytonewcollection; procedures dbselect, dbadd, dbdel,
// copytonewcollection, fixdatabase, reindx1.
void registerCollectionsScreens();

}  // namespace lumivel::collections
