#include "reports/context.h"

#include "data/collection.h"
#include "platform/globals.h"
#include "reports/rowsource.h"
#include "xbase/table.h"

namespace reports {

namespace {

// The first record of a single-record table, leaving its pointer as it was.
QVariantMap firstRecord(xbase::Table* t) {
  const std::uint32_t here = t->recno();
  const bool wasEof = t->eof();
  QVariantMap out;
  if (t->goTop().ok()) out = recordOf(*t);
  if (wasEof) t->goBottom(), t->skip(1);
  else t->go(here);
  return out;
}

}  // namespace

ReportContext programContext() {
  ReportContext ctx;
  for (const char* alias : {"preferences", "company"})
    if (xbase::Table* t = lumivel::data::table(QString::fromLatin1(alias)))
      ctx.records.insert(QString::fromLatin1(alias), firstRecord(t));
  ctx.variables.insert(QStringLiteral("global"), lumivel::globals().global);
  ctx.variables.insert(QStringLiteral("_ownername"), lumivel::globals()._ownername);
  return ctx;
}

}  // namespace reports
