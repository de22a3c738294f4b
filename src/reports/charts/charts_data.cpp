#include "reports/charts/charts_data.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <unordered_map>

#include "data/tables.h"
#include "xbase/table.h"

namespace lumivel::charts {

namespace {

// Fields are looked up once per walk, by position.
std::int64_t scaled(const xbase::Table& t, int field) {
  if (field < 0) return 0;
  const xbase::Value v = t.get(field);
  if (const auto* c = std::get_if<xbase::Currency>(&v)) return c->scaled;
  if (const auto* d = std::get_if<double>(&v)) return std::int64_t(*d * 10000 + (*d >= 0 ? 0.5 : -0.5));
  return 0;
}

double number(const xbase::Table& t, int field) {
  if (field < 0) return 0;
  const xbase::Value v = t.get(field);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
  return 0;
}

std::string text(const xbase::Table& t, int field) {
  if (field < 0) return {};
  xbase::Value v = t.get(field);
  std::string* s = std::get_if<std::string>(&v);
  if (!s) return {};
  while (!s->empty() && (s->back() == ' ' || s->back() == '\0')) s->pop_back();
  return std::move(*s);
}

}  // namespace

std::vector<TimePoint> valueOverTime(std::vector<ValuationPoint> points) {
  std::stable_sort(points.begin(), points.end(), [](const ValuationPoint& a, const ValuationPoint& b) {
    return a.julian != b.julian ? a.julian < b.julian : a.order < b.order;
  });
  std::unordered_map<double, std::int64_t> latest;
  std::vector<TimePoint> out;
  std::int64_t total = 0;
  for (const ValuationPoint& p : points) {
    auto [it, fresh] = latest.try_emplace(p.serialno, 0);
    total += p.amount - it->second;
    it->second = p.amount;
    if (!out.empty() && out.back().julian == p.julian) out.back().total = total;
    else out.push_back({p.julian, total});
  }
  return out;
}

xbase::Status computeCharts(xbase::Table& objects, xbase::Table* valuations, ChartData* out) {
  *out = {};
  // Keyed on the stored bytes; names are converted once at the end.
  std::unordered_map<std::string, CategoryTotal> categories;
  std::unordered_map<std::string, std::int64_t> locations;
  std::unordered_set<double> live;
  const int fValue = objects.fieldIndex("value"), fCost = objects.fieldIndex("cost"),
            fCategory = objects.fieldIndex("category"), fLocation = objects.fieldIndex("location"),
            fSerial = objects.fieldIndex("serialno");
  xbase::Status s = objects.setOrder("");
  if (s.ok()) s = objects.goTop();
  while (s.ok() && !objects.eof()) {
    const std::int64_t value = scaled(objects, fValue);
    CategoryTotal& c = categories[text(objects, fCategory)];
    c.value += value;
    c.cost += scaled(objects, fCost);
    locations[text(objects, fLocation)] += value;
    out->totalValue += value;
    live.insert(number(objects, fSerial));
    ++out->objects;
    s = objects.skip(1);
  }
  if (!s.ok()) return s;
  for (auto& [name, c] : categories) {
    c.category = data::fromTableText(name);
    out->byCategory.push_back(c);
  }
  // In name order, objects without a category last.
  std::sort(out->byCategory.begin(), out->byCategory.end(), [](const CategoryTotal& a, const CategoryTotal& b) {
    if (a.category.isEmpty() != b.category.isEmpty()) return b.category.isEmpty();
    return a.category < b.category;
  });
  for (auto& [name, v] : locations) out->byLocation.push_back({data::fromTableText(name), v});
  std::sort(out->byLocation.begin(), out->byLocation.end(),
            [](const LocationShare& a, const LocationShare& b) { return a.location < b.location; });
  std::stable_sort(out->byLocation.begin(), out->byLocation.end(),
                   [](const LocationShare& a, const LocationShare& b) { return a.value > b.value; });

  if (!valuations) return s;
  std::vector<ValuationPoint> points;
  const int vDate = valuations->fieldIndex("vdate"), vSerial = valuations->fieldIndex("serialno"),
            vAmount = valuations->fieldIndex("amount");
  s = valuations->setOrder("");
  if (s.ok()) s = valuations->goTop();
  while (s.ok() && !valuations->eof()) {
    const xbase::Value d = valuations->get(vDate);
    const auto* date = std::get_if<xbase::Date>(&d);
    // Valuations of deleted objects no longer count.
    const double serial = number(*valuations, vSerial);
    if (date && !date->empty() && live.count(serial))
      points.push_back({serial, date->julian, valuations->recno(), scaled(*valuations, vAmount)});
    s = valuations->skip(1);
  }
  if (!s.ok()) return s;
  out->valuations = int(points.size());
  out->overTime = valueOverTime(std::move(points));
  return s;
}

std::vector<TimeMark> timeMarks(std::int32_t first, std::int32_t last) {
  std::vector<TimeMark> marks;
  if (last < first) return marks;
  int y0, m0, d0, y1, m1, d1;
  xbase::Date{first}.toYmd(&y0, &m0, &d0);
  xbase::Date{last}.toYmd(&y1, &m1, &d1);
  const int firstYear = (m0 == 1 && d0 == 1) ? y0 : y0 + 1;
  const int years = y1 - firstYear + 1;
  if (years >= 2) {
    const int step = years > 40 ? 10 : years > 16 ? 5 : years > 8 ? 2 : 1;
    for (int y = firstYear; y <= y1; ++y)
      if ((y - firstYear) % step == 0 || step == 1)
        marks.push_back({xbase::Date::fromYmd(y, 1, 1).julian, QString::number(y)});
    return marks;
  }
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int y = y0, m = m0;
  if (d0 != 1) {
    if (++m > 12) m = 1, ++y;
  }
  const int months = (y1 - y) * 12 + (m1 - m) + 1;
  const int step = months > 12 ? 2 : 1;
  for (int i = 0; y < y1 || (y == y1 && m <= m1); ++i) {
    if (i % step == 0) marks.push_back({xbase::Date::fromYmd(y, m, 1).julian, QStringLiteral("%1 %2").arg(QLatin1String(kMonths[m - 1])).arg(y)});
    if (++m > 12) m = 1, ++y;
  }
  return marks;
}

}  // namespace lumivel::charts
