// The object reports: which objects go to which definition, the two summary
// preparations, and the screens that pick one category or location.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "reports/report.h"
#include "xbase/status.h"

namespace xbase {
class Table;
}

namespace reports {

// ---- Summary data -------------------------------------------------------------

// One row of `tempsum` (category summary: category, value, count, cost;
// subcategory summary also subcat) or of `tempsubcat` (subcat, value, count,
// cost; category unused).
struct SummaryRow {
  QString category;
  QString subcat;
  double value = 0;
  double cost = 0;
  int count = 0;
};

// Category summary: one row per `category` entry in the list's current
// order, counting the objects whose trimmed category equals the trimmed name
// with letter case (empty categories listed with 0), then "No Category" for
// the objects without a category (always listed). Deleted objects never count.
[[nodiscard]] xbase::Status categorysummary(xbase::Table& object, xbase::Table& category,
                                            std::vector<SummaryRow>* tempsum);

// Subcategory summary, without regard to letter case: `tempsum` gets a row
// for every category x subcategory combination of the lists that has objects
// and "No Category"/"No Category" for objects without a category when there
// are any; `tempsubcat` a row for every subcategory of the list that has
// objects in any category.
[[nodiscard]] xbase::Status subcategorysummary(xbase::Table& object, xbase::Table& category,
                                               xbase::Table& scategory,
                                               std::vector<SummaryRow>* tempsum,
                                               std::vector<SummaryRow>* tempsubcat);

// The rows as a report source with the cursor's fields: `tempsum` (category,
// value, count, cost, subcat) or `tempsubcat` (subcat, value, count, cost).
std::unique_ptr<RowSource> tempsumSource(const std::vector<SummaryRow>& rows);
std::unique_ptr<RowSource> tempsubcatSource(const std::vector<SummaryRow>& rows);

// ---- What the reports print besides their rows ---------------------------------

// The program context with `preferences` and `company` always present: a
// table that is not open (or has no record) gives blank fields, so the
// object definitions print without the owner's details instead of failing.
ReportContext objectReportContext();

// "<base>1" when preferences.p_newpage is set, else "<base>2".
QString pairedDefinition(const QString& base);

// The globals the object reports keep page numbers and totals in across a
// chain; released after every object report command.
ReportGlobals& objectReportGlobals();
void releaseReportGlobals();

// ---- Commands -----------------------------------------------------------------

void detail3();
void detailimage3();
void summary();
void summary_totals_report();

// Previews `definition` over the objects whose trimmed category (location)
// equals `name` without regard to letter case, in number order. False when
// there were none: the no-data notice was shown and nothing printed.
bool printSingleCategory(const QString& name, bool withImages);
bool printSingleLocation(const QString& name, bool withImages);

// Previews `definition` over the current object of `object` alone.
void printCurrentObject(const QString& definition);

// Registers the commands and the four selection screens by name.
void registerObjectReports();

}  // namespace reports
