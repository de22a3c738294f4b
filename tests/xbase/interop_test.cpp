// Tables we write, read by Debian's python3-dbfread and python3-dbf; a
// Visual FoxPro table written by python3-dbf, read by us.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "testdir.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::TempDir;

namespace {

const std::string kScript = std::string(LUMIVEL_SOURCE_DIR) + "/tests/xbase/interop/dbfcheck.py";

bool havePython() {
  return std::system("/usr/bin/python3 -c 'import dbf, dbfread' >/dev/null 2>&1") == 0;
}

std::string run(const std::string& cmd, int* rc) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) {
    *rc = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::string json(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x80) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);  // cp1252 letters used here equal Latin-1
      o += b;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o + "\"";
}

struct Row {
  bool deleted;
  std::string name;
  const char* amount;  // JSON number or null
  double amountValue;
  std::int64_t priceScaled;
  std::int32_t qty;
  int flag;  // -1 blank
  Date born;
  DateTime stamp;
  std::string notes;
};

std::string ymd(Date d) {
  if (d.empty()) return "null";
  std::string s = d.dtos();
  return "\"" + s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + "\"";
}

std::string ymdhms(DateTime t) {
  if (t.empty()) return "null";
  std::string s = t.ttoc1();
  return "\"" + s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + "T" + s.substr(8, 2) + ":" +
         s.substr(10, 2) + ":" + s.substr(12, 2) + "\"";
}

}  // namespace

TEST(Interop, OutsideReadersReadOurTables) {
  if (!havePython()) GTEST_SKIP() << "python3-dbf and python3-dbfread are not installed";
  TempDir dir;
  std::string p = dir.file("ours.dbf");
  ASSERT_TRUE(Table::create(p, {{"NAME", FieldType::Character, 20},
                                {"AMOUNT", FieldType::Numeric, 10, 2},
                                {"PRICE", FieldType::Currency},
                                {"QTY", FieldType::Integer},
                                {"FLAG", FieldType::Logical},
                                {"BORN", FieldType::Date},
                                {"STAMP", FieldType::DateTime},
                                {"NOTES", FieldType::Memo}},
                            {{"NAME", "UPPER(NAME)"}})
                  .ok());
  std::string big(2 * 1024 * 1024 + 3, 'z');
  for (std::size_t i = 0; i < big.size(); i += 61) big[i] = '\n';
  std::vector<Row> rows{
      {false, "Caf\xe9 chair", "1234.56", 1234.56, 9999999999900, -7, 1, Date::fromYmd(1899, 12, 31),
       DateTime{Date::fromYmd(2024, 2, 29).julian, (12 * 3600 + 34 * 60 + 56) * 1000}, "Signed in Ink"},
      {false, "", "null", 0, 0, 0, -1, Date{}, DateTime{}, ""},
      {true, "Gone", "-0.5", -0.5, 5000, 2147483000, 0, Date::fromYmd(2000, 1, 1), DateTime{}, "deleted memo"},
      {false, "Big memo", "0", 0, -12345678, 1, 0, Date::fromYmd(2026, 12, 22), DateTime{}, big},
  };
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
    for (const Row& r : rows) {
      ASSERT_TRUE(t->appendBlank().ok());
      if (!r.name.empty()) {
        ASSERT_TRUE(t->replace("name", r.name).ok());
      }
      if (std::string(r.amount) != "null") {
        ASSERT_TRUE(t->replace("amount", r.amountValue).ok());
      }
      ASSERT_TRUE(t->replace("price", Currency{r.priceScaled}).ok());
      ASSERT_TRUE(t->replace("qty", r.qty).ok());
      if (r.flag >= 0) {
        ASSERT_TRUE(t->replace("flag", r.flag == 1).ok());
      }
      ASSERT_TRUE(t->replace("born", r.born).ok());
      ASSERT_TRUE(t->replace("stamp", r.stamp).ok());
      ASSERT_TRUE(t->replace("notes", r.notes).ok());
      if (r.deleted) {
        ASSERT_TRUE(t->markDeleted().ok());
      }
    }
  }
  std::string js = "[";
  for (const Row& r : rows) {
    if (js.size() > 1) js += ",";
    char price[64];
    std::snprintf(price, sizeof price, "\"%.4f\"", r.priceScaled / 10000.0);
    js += "{\"deleted\":" + std::string(r.deleted ? "true" : "false") + ",\"values\":{";
    js += "\"NAME\":" + json(r.name) + ",\"AMOUNT\":" + r.amount + ",\"PRICE\":" + price;
    js += ",\"QTY\":" + std::to_string(r.qty);
    js += ",\"FLAG\":" + std::string(r.flag < 0 ? "null" : r.flag ? "true" : "false");
    js += ",\"BORN\":" + ymd(r.born) + ",\"STAMP\":" + ymdhms(r.stamp) + ",\"NOTES\":" + json(r.notes) + "}}";
  }
  js += "]";
  xbase_test::writeFile(dir.file("expected.json"), js);
  int rc = 0;
  std::string out = run("/usr/bin/python3 " + kScript + " check " + p + " " + dir.file("expected.json"), &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("ok: 4 records"), std::string::npos) << out;

  // libdbd-xbase-perl: Y as a number, I unsigned, T as Unix seconds.
  if (std::system("perl -MXBase -e 1 >/dev/null 2>&1") != 0) return;
  std::string want;
  for (const Row& r : rows) {
    std::string name = r.name;
    std::uint32_t sum = 0;
    for (unsigned char c : r.notes) sum += c;
    std::int64_t epoch = (std::int64_t(r.stamp.julian) - 2440588) * 86400 + r.stamp.millis / 1000;
    char price[64];
    std::snprintf(price, sizeof price, "%.15g", r.priceScaled / 10000.0);
    want += std::string(r.deleted ? "1" : "0") + "|" + name + "|" + (std::string(r.amount) == "null" ? "" : r.amount) +
            "|" + price + "|" + std::to_string(static_cast<std::uint32_t>(r.qty)) + "|" +
            (r.flag < 0 ? "" : std::to_string(r.flag)) + "|" + (r.born.empty() ? "" : r.born.dtos()) + "|" +
            std::to_string(epoch) + "|" + (r.notes.empty() ? "" : std::to_string(r.notes.size()) + ":" + std::to_string(sum)) +
            "\n";
  }
  out = run("perl " + std::string(LUMIVEL_SOURCE_DIR) + "/tests/xbase/interop/dbfdump.pl " + p, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out, want);
}

TEST(Interop, WeReadVisualFoxProTablesWrittenByPythonDbf) {
  if (!havePython()) GTEST_SKIP() << "python3-dbf is not installed";
  TempDir dir;
  std::string p = dir.file("theirs.dbf");
  int rc = 0;
  std::string out = run("/usr/bin/python3 " + kScript + " write " + p, &rc);
  ASSERT_EQ(rc, 0) << out;
  std::unique_ptr<Table> t;
  Status s = Table::open(p, OpenMode::Exclusive, &t);
  ASSERT_TRUE(s.ok()) << s.toString();
  ASSERT_EQ(t->recordCount(), 4u);
  EXPECT_EQ(t->liveCount(), 3u);

  ASSERT_TRUE(t->go(1).ok());
  EXPECT_EQ(t->trimmed("name"), "Caf\xe9 table");
  EXPECT_DOUBLE_EQ(t->getNumber("amount"), 1234.56);
  EXPECT_EQ(std::get<Currency>(t->get("price")).scaled, 999900);
  EXPECT_EQ(std::get<std::int32_t>(t->get("qty")), -42);
  EXPECT_TRUE(t->getBool("flag"));
  EXPECT_EQ(std::get<Date>(t->get("born")).dtos(), "19870605");
  EXPECT_EQ(std::get<DateTime>(t->get("stamp")).ttoc1(), "20210304050607");
  EXPECT_EQ(t->getMemo("notes"), "First memo");

  ASSERT_TRUE(t->go(2).ok());  // appended blank
  EXPECT_EQ(t->trimmed("name"), "");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t->get("amount")));
  EXPECT_TRUE(std::get<Date>(t->get("born")).empty());
  EXPECT_TRUE(std::get<DateTime>(t->get("stamp")).empty());
  EXPECT_EQ(t->getMemo("notes"), "");

  ASSERT_TRUE(t->go(3).ok());
  EXPECT_TRUE(t->deleted());
  EXPECT_EQ(t->getMemo("notes"), std::string(5000, 'x'));
  EXPECT_EQ(std::get<std::int32_t>(t->get("qty")), 2147483000);
  EXPECT_EQ(std::get<Date>(t->get("born")).dtos(), "20000229");

  // Our changes to their table read back in both worlds.
  ASSERT_TRUE(t->go(4).ok());
  ASSERT_TRUE(t->replace("notes", std::string("changed by us")).ok());
  ASSERT_TRUE(t->pack().ok());
  EXPECT_EQ(t->recordCount(), 3u);
  ASSERT_TRUE(t->go(3).ok());
  EXPECT_EQ(t->getMemo("notes"), "changed by us");
  EXPECT_TRUE(t->lastError().ok());
}
