#include "reports/context.h"

#include "data/collection.h"
#include "data/tables.h"
#include "platform/globals.h"
#include "reports/rowsource.h"
#include "xbase/table.h"

namespace reports {

namespace {

// The first record of a single-record table, leaving its pointer as it was.
QVariantMap firstRecord(xbase::Table* t) {
  const lumivel::data::Position here(t);
  QVariantMap out;
  if (t->goTop().ok()) out = recordOf(*t);
  // The pointer of a single-record table is put back for its screens; a
  // table that cannot be read gives an empty record above already.
  (void)here.restore(t);
  return out;
}

}  // namespace

ReportContext programContext() {
  ReportContext ctx;
  for (const char* alias : {"preferences", "company"})
    if (xbase::Table* t = lumivel::data::area(alias))
      ctx.records.insert(QString::fromLatin1(alias), firstRecord(t));
  ctx.variables.insert(QStringLiteral("global"), lumivel::globals().global);
  ctx.variables.insert(QStringLiteral("_ownername"), lumivel::globals()._ownername);
  return ctx;
}

}  // namespace reports
