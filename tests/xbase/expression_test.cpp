// The expression core as callers outside the table store use it: parse once,
// bind to names, evaluate; the number and date rules; error numbers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <map>

#include "testdir.h"
#include "xbase/expression.h"

using namespace xbase;

namespace {

// Memory variables, a fixed clock and a date style, as a command window
// or a report would give them.
class Vars : public Names {
 public:
  std::map<std::string, Value> vars;
  DateStyle style;
  bool resolve(const std::string& name, NameRef* ref) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return false;
    ref->space = 1;
    ref->index = static_cast<int>(std::distance(vars.begin(), it));
    return true;
  }
  Value value(const NameRef& ref) const override {
    auto it = vars.begin();
    std::advance(it, ref.index);
    return it->second;
  }
  bool resolveFunction(const std::string& name, FunctionRef* ref) const override {
    if (name != "TWICE") return false;
    ref->index = 7;
    ref->minArgs = ref->maxArgs = 1;
    return true;
  }
  Status call(const FunctionRef&, const std::vector<Value>& args, Value* out) const override {
    if (!std::holds_alternative<double>(args[0])) return Status(Err::InvalidArgument, "TWICE() takes a number");
    *out = std::get<double>(args[0]) * 2;
    return Status::OK();
  }
  DateTime now() const override { return DateTime{Date::fromYmd(2026, 12, 24).julian, (14 * 3600 + 5 * 60 + 9) * 1000}; }
  DateStyle dateStyle() const override { return style; }
};

class Expr : public ::testing::Test {
 protected:
  void SetUp() override {
    names.vars["AMOUNT"] = 123.456;
    names.vars["NAME"] = std::string("Coins  ");
    names.vars["BORN"] = Date::fromYmd(1992, 9, 21);
    names.vars["NOTHING"] = std::monostate{};
    names.vars["FLAG"] = true;
  }
  // The value of `text`; the failure's status when it fails.
  Status run(const std::string& text, Value* out) {
    std::unique_ptr<Expression> e;
    if (Status s = Expression::parse(text, &e); !s.ok()) return s;
    if (Status s = e->bind(names); !s.ok()) return s;
    return e->evaluate(out);
  }
  std::string text(const std::string& expr) {
    Value v;
    Status s = run(expr, &v);
    EXPECT_TRUE(s.ok()) << expr << ": " << s.toString();
    EXPECT_TRUE(std::holds_alternative<std::string>(v)) << expr;
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string("<not text>");
  }
  Vars names;
};

TEST_F(Expr, NumberAndDateRules) {
  struct Row {
    const char* expr;
    const char* result;
  };
  const Row rows[] = {
      // STR: one rounding, halves away from zero, decimals dropped to fit,
      // asterisks only when the whole part does not fit.
      {"STR(123.456,5,2)", "123.5"},
      {"STR(123.456,4,1)", " 123"},
      {"STR(123.456,8,2)", "  123.46"},
      {"STR(123.456)", "       123"},
      {"STR(123.456,2)", "**"},
      {"STR(-2.5,4)", "  -3"},
      {"STR(2.675,5,2)", " 2.68"},
      {"STR(999.96,5,1)", " 1000"},
      {"STR(-0.4,3)", "  0"},
      {"STR(1234567.89,7,2)", "1234568"},
      {"STR(ROUND(AMOUNT,1),6,2)", "123.50"},
      {"STR(ROUND(1250,-2),6)", "  1300"},
      {"STR(ROUND(-1.005,2),6,3)", "-1.010"},
      // Money pictures.
      {"TRANSFORM(1234567.5, '$999,999,999.99')", "$  1,234,567.50"},
      {"TRANSFORM(12.5, '$999,999,999.99')", "$         12.50"},
      {"TRANSFORM(-1234.5, '999,999.99')", " -1,234.50"},
      {"TRANSFORM(0.5, '999.99')", "  0.50"},
      {"TRANSFORM(1234567, '9,999')", "*****"},
      {"TRANSFORM(AMOUNT)", "123.456"},
      {"TRANSFORM('abc', '@!')", "ABC"},
      // Dates in the default American style with the century.
      {"DTOC(BORN)", "09/21/1992"},
      {"DTOC(BORN, 1)", "19920921"},
      {"DTOS(BORN)", "19920921"},
      {"DTOC(CTOD('12/24/2026'))", "12/24/2026"},
      {"DTOC(CTOD('2/30/2026'))", "  /  /    "},
      {"DTOC(CTOD('1/5/26'))", "01/05/1926"},
      {"DTOC(DATE())", "12/24/2026"},
      {"DTOC(DATE() + 8)", "01/01/2027"},
      {"STR(DATE() - BORN, 6)", " 12512"},
      {"STR(YEAR(BORN),4) + STR(MONTH(BORN),3) + STR(DAY(BORN),3)", "1992  9 21"},
      {"STR(YEAR(NOTHING),2)", " 0"},
      {"TTOC(DATETIME())", "12/24/2026 02:05:09 PM"},
      {"CMONTH(BORN)", "September"},
      {"TIME()", "14:05:09"},
  };
  for (const Row& r : rows) EXPECT_EQ(text(r.expr), r.result) << r.expr;

  names.style = DateStyle{DateStyle::DMY, '.', true, true};
  EXPECT_EQ(text("DTOC(BORN)"), "21.09.1992");
  EXPECT_EQ(text("DTOC(CTOD('24.12.2026'))"), "24.12.2026");
  EXPECT_EQ(text("TTOC(DATETIME())"), "24.12.2026 14:05:09");
  names.style = DateStyle{DateStyle::YMD, '-', false, false};
  EXPECT_EQ(text("DTOC(BORN)"), "92-09-21");
}

TEST_F(Expr, NamesFunctionsAndLogic) {
  EXPECT_EQ(text("TRIM(NAME) + '|' + NVL(NOTHING, 'none')"), "Coins|none");
  EXPECT_EQ(text("NAME - '|'"), "Coins|  ");
  EXPECT_EQ(text("IIF(FLAG .AND. NAME = 'Co', 'y', 'n') + IIF(NAME == 'Co', 'y', 'n')"), "yn");
  EXPECT_EQ(text("IIF(NOT FLAG or AMOUNT > 100 && 'oin' $ NAME, 'y', 'n')"), "y");
  EXPECT_EQ(text("STR(TWICE(AMOUNT), 8, 3)"), " 246.912");
  EXPECT_EQ(text("STR(MOD(-7, 3), 2) + STR(-7 % 3, 3) + STR(2 ^ 10, 5)"), " 2  2 1024");
  EXPECT_EQ(text("SUBS(UPPER(NAME), 2, 3) + PADL('x', 3, '*') + PADC('ab', 6, '-')"), "OIN**x--ab--");
  EXPECT_EQ(text("IIF(INLIST(NAME, 'Stamps', 'Coins'), 'in', 'out')"), "in");
  EXPECT_EQ(text("IIF(EMPTY(NOTHING) .AND. EMPTY(CTOD('')) .AND. !EMPTY(BORN), 'ok', 'no')"), "ok");
  // A blank value takes the type of the other side.
  EXPECT_EQ(text("STR(NOTHING + 2, 1) + NOTHING + 'x'"), "2x");

  std::unique_ptr<Expression> e;
  ASSERT_TRUE(Expression::parse("name + upper(b.amount) + STR(x->y)", &e).ok());
  EXPECT_EQ(e->names(), (std::vector<std::string>{"NAME", "B.AMOUNT", "X.Y"}));
}

// Every failure carries its xBase number and the column it was seen at.
TEST_F(Expr, ErrorsCarryNumberAndColumn) {
  struct Row {
    const char* expr;
    Err code;
    int column;
  };
  const Row rows[] = {
      {"1 +", Err::BadExpression, 4},
      {"UPPER(NAME", Err::BadExpression, 11},
      {"NAME NAME", Err::BadExpression, 6},
      {"'open", Err::BadExpression, 1},
      {"NAME + NOSUCH", Err::FieldNotFound, 8},
      {"NOSUCH(1)", Err::FileNotFound, 1},
      {"LEFT('abc')", Err::InvalidArgument, 1},
      {"STR('abc')", Err::InvalidArgument, 5},
      {"1 + 'a'", Err::TypeMismatch, 3},
      {"1 = .T.", Err::TypeMismatch, 3},
      // Found only when evaluated: the variables' types are not known before.
      {"NAME + AMOUNT", Err::TypeMismatch, 6},
      {"AMOUNT / (AMOUNT - AMOUNT)", Err::DivisionByZero, 8},
      {"UPPER(AMOUNT)", Err::InvalidArgument, 7},
      {"IIF(NAME, 1, 2)", Err::TypeMismatch, 5},
      {"STR(AMOUNT, 0)", Err::InvalidArgument, 13},
      {"TWICE(NAME)", Err::InvalidArgument, 1},
      {"TWICE(1, 2)", Err::InvalidArgument, 1},
  };
  for (const Row& r : rows) {
    Value v;
    Status s = run(r.expr, &v);
    EXPECT_EQ(s.code(), r.code) << r.expr << ": " << s.toString();
    EXPECT_EQ(s.column(), r.column) << r.expr << ": " << s.toString();
    EXPECT_FALSE(s.message().empty()) << r.expr;
  }
  Value v;
  EXPECT_EQ(run("NOSUCH", &v).message(), "Variable 'NOSUCH' is not found.");
  EXPECT_EQ(run("1 + 'a'", &v).message(), "Operator/operand type mismatch.");
  // IIF evaluates only the branch it takes.
  EXPECT_TRUE(run("IIF(AMOUNT > 0, 1, 1 / 0)", &v).ok());
}

// Fields of an open table's current record, memos included, with memory
// variables behind them.
// A program that takes the user's locale (Qt does, on start-up) may have a
// decimal comma in LC_NUMERIC: numbers in expressions, fields and keys keep
// their full stop all the same.
TEST_F(Expr, NumbersKeepTheFullStopUnderADecimalCommaLocale) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
#ifdef _WIN32
  ASSERT_NE(std::setlocale(LC_NUMERIC, "German_Germany.1252"), nullptr) << "no German locale";
#else
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
      << "the locale de_DE.UTF-8 is missing: scripts/deps.sh makes it";
#endif
  struct Restore {
    std::string name;
    ~Restore() { std::setlocale(LC_NUMERIC, name.c_str()); }
  } restore{before};
  struct Row {
    const char* expr;
    const char* result;
  };
  const Row rows[] = {
      {"STR(100.5 + 1, 6, 2)", "101.50"},
      {"STR(VAL('12.25'), 6, 2)", " 12.25"},
      {"STR(VAL('  -.5'), 5, 2)", "-0.50"},
      {"STR(1.5E2, 6, 1)", " 150.0"},
      {"STR(AMOUNT, 8, 3)", " 123.456"},
      {"TRANSFORM(1234.5, '9,999.99')", "1,234.50"},
  };
  for (const Row& r : rows) EXPECT_EQ(text(r.expr), r.result) << r.expr;

  // A numeric field wider than 15 digits, read through an expression, and a
  // STR() index key built from it.
  xbase_test::TempDir dir;
  const std::string path = dir.file("wide.dbf");
  ASSERT_TRUE(Table::create(path, {{"BIG", FieldType::Numeric, 20, 2}},
                            {{"BYSTR", "STR(BIG,20,2)", "", false}})
                  .ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(path, OpenMode::Exclusive, &t).ok());
  ASSERT_TRUE(t->appendBlank().ok());
  ASSERT_TRUE(t->replace("BIG", 12345678901234567.25).ok());
  ASSERT_TRUE(t->flush().ok());
  EXPECT_EQ(t->getString("BIG"), "12345678901234568.00");
  TableNames names(*t);
  std::unique_ptr<Expression> e;
  ASSERT_TRUE(Expression::parse("BIG / 1000", &e).ok());
  ASSERT_TRUE(e->bind(names).ok());
  Value v;
  ASSERT_TRUE(e->evaluate(&v).ok());
  ASSERT_TRUE(std::holds_alternative<double>(v));
  EXPECT_DOUBLE_EQ(std::get<double>(v), 12345678901234.568);
  std::unique_ptr<Expression> key;
  ASSERT_TRUE(Expression::parse("STR(BIG,20,2)", &key).ok());
  ASSERT_TRUE(key->bind(names).ok());
  ASSERT_TRUE(key->evaluate(&v).ok());
  EXPECT_EQ(std::get<std::string>(v), "12345678901234568.00");
  ASSERT_TRUE(t->setOrder("BYSTR").ok());
  EXPECT_TRUE(t->seek(std::string("12345678901234568.00")));
}

TEST(TableNames, FieldsOfTheCurrentRecordThenVariables) {
  xbase_test::TempDir dir;
  const std::string path = dir.file("items.dbf");
  ASSERT_TRUE(Table::create(path, {{"NAME", FieldType::Character, 10},
                                   {"PRICE", FieldType::Numeric, 10, 2},
                                   {"NOTES", FieldType::Memo}})
                  .ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(path, OpenMode::Exclusive, &t).ok());
  for (const char* n : {"Vase", "Coin"}) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->replace("NAME", std::string(n)).ok());
    ASSERT_TRUE(t->replace("PRICE", 12.5).ok());
    ASSERT_TRUE(t->replace("NOTES", std::string("silver, ") + n).ok());
  }
  ASSERT_TRUE(t->flush().ok());
  Vars vars;
  vars.vars["RATE"] = 2.0;
  TableNames names(*t, &vars);
  std::unique_ptr<Expression> e;
  ASSERT_TRUE(Expression::parse("TRIM(items.name) + STR(price * rate, 6, 1) + IIF('silver' $ notes, '*', '') + STR(RECNO(), 2)", &e).ok());
  ASSERT_TRUE(e->bind(names).ok());
  ASSERT_TRUE(t->go(1).ok());
  Value v;
  ASSERT_TRUE(e->evaluate(&v).ok());
  EXPECT_EQ(std::get<std::string>(v), "Vase  25.0* 1");
  ASSERT_TRUE(t->go(2).ok());
  ASSERT_TRUE(e->evaluate(&v).ok());
  EXPECT_EQ(std::get<std::string>(v), "Coin  25.0* 2");
  // Unknown names stay unknown through both.
  ASSERT_TRUE(Expression::parse("price + nosuch", &e).ok());
  EXPECT_EQ(e->bind(names).code(), Err::FieldNotFound);
}

// Fields read straight from the record give what Table::get() gives, for
// every type read that way, blank or not, and a change not yet written; a
// memo that cannot be read fails the evaluation at the memo's column.
TEST(TableNames, RecordFieldsReadAsTheTableReadsThem) {
  xbase_test::TempDir dir;
  const std::string path = dir.file("kinds.dbf");
  const std::vector<FieldDef> fields = {{"C", FieldType::Character, 6}, {"N", FieldType::Numeric, 8, 2},
                                        {"F", FieldType::Float, 10, 3},   {"I", FieldType::Integer, 4},
                                        {"Y", FieldType::Currency, 8},    {"D", FieldType::Date, 8},
                                        {"L", FieldType::Logical, 1},     {"T", FieldType::DateTime, 8},
                                        {"M", FieldType::Memo, 4}};
  ASSERT_TRUE(Table::create(path, fields).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(path, OpenMode::Exclusive, &t).ok());
  ASSERT_TRUE(t->appendBlank().ok());  // record 1 stays blank
  ASSERT_TRUE(t->appendBlank().ok());
  const std::vector<Value> values = {std::string("ab"), -0.5, 1234.125, std::int32_t{-7},
                                     Currency::fromDouble(12.3456), Date::fromYmd(2026, 12, 24), true,
                                     DateTime{Date::fromYmd(2001, 2, 3).julian, 3723000}, std::string("memo text")};
  for (std::size_t i = 0; i < fields.size(); ++i) ASSERT_TRUE(t->replace(fields[i].name, values[i]).ok());
  TableNames names(*t);
  for (const FieldDef& f : fields) {
    std::unique_ptr<Expression> e;
    ASSERT_TRUE(Expression::parse(f.name, &e).ok());
    ASSERT_TRUE(e->bind(names).ok());
    for (std::uint32_t r : {2u, 1u, 2u}) {  // 2 first: the change is still pending
      ASSERT_TRUE(t->go(r).ok());
      Value v;
      ASSERT_TRUE(e->evaluate(&v).ok()) << f.name;
      EXPECT_EQ(v, t->get(f.name)) << f.name << " record " << r;
    }
  }
  ASSERT_TRUE(t->flush().ok());
  t.reset();
  {
    // The memo's length word points past the end of the memo file.
    std::FILE* fpt = std::fopen(dir.file("kinds.fpt").c_str(), "r+b");
    ASSERT_TRUE(fpt);
    std::string bytes(4096, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), fpt));
    const std::size_t at = bytes.find("memo text");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::fseek(fpt, long(at - 4), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("\x7f\xff\xff\xff", 1, 4, fpt), 4u);
    std::fclose(fpt);
  }
  ASSERT_TRUE(Table::open(path, OpenMode::ReadOnly, &t).ok());
  ASSERT_TRUE(t->go(2).ok());
  TableNames again(*t);
  std::unique_ptr<Expression> e;
  ASSERT_TRUE(Expression::parse("C + M", &e).ok());
  ASSERT_TRUE(e->bind(again).ok());
  Value v;
  const Status s = e->evaluate(&v);
  EXPECT_EQ(s.code(), Err::MemoDamaged);
  EXPECT_EQ(s.column(), 5);
}

}  // namespace
