// Key expressions over raw records and the byte order of index keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "cdx_support.h"
#include "expr.h"
#include "expr_impl.h"
#include "keys.h"

using namespace xbase;
using namespace xbase_test;

namespace {

// Each row lists values in ascending order; their keys must sort the same way
// as bytes, and equal values must give equal keys.
TEST(KeyEncoding, ByteOrderIsValueOrderForEveryKind) {
  // Neighbouring values are checked with a strict less-than, so a row must not hold the same value
  // twice, nor two values that encode to the same key.
  struct Case {
    const char* what;
    FieldType type;
    // Passed to encodeKey and then required to be the exact size of the result. Integer has a row
    // for 4 bytes and one for 8, since the same type can be encoded at either length.
    int keyLength;
    std::vector<Value> ascending;
  };
  // In the C row "\x01" comes before the empty string because short text is filled up with blanks:
  // the empty string becomes six 0x20 bytes, which sort after 0x01. For the same reason "A" sorts
  // before "AB".
  const std::vector<Case> cases = {
      {"N", FieldType::Numeric, 8,
       {-1e300, -123456.78, -2.5, -1.0, -0.001, 0.0, 0.001, 1.0, 2.5, 10.0, 123456.78, 1e300}},
      {"F", FieldType::Float, 8, {-3.0, -2.0, 0.5, 7.0}},
      {"Y", FieldType::Currency, 8,
       {Currency{-922337203685477}, Currency{-10000}, Currency{-1}, Currency{0}, Currency{1},
        Currency{25000}, Currency{922337203685477}}},
      {"I 4 bytes", FieldType::Integer, 4,
       {std::int32_t{INT32_MIN}, std::int32_t{-70000}, std::int32_t{-1}, std::int32_t{0},
        std::int32_t{1}, std::int32_t{255}, std::int32_t{256}, std::int32_t{INT32_MAX}}},
      {"I 8 bytes", FieldType::Integer, 8,
       {std::int32_t{INT32_MIN}, std::int32_t{-1}, std::int32_t{0}, std::int32_t{INT32_MAX}}},
      {"D", FieldType::Date, 8,
       {Date{0}, Date{keys::julianFromYmd(1899, 12, 31)}, Date{keys::julianFromYmd(1900, 1, 1)},
        Date{keys::julianFromYmd(2024, 2, 29)}, Date{keys::julianFromYmd(9999, 12, 31)}}},
      {"T", FieldType::DateTime, 8,
       {DateTime{0, 0}, DateTime{2451545, 0}, DateTime{2451545, 1}, DateTime{2451545, 86399999},
        DateTime{2451546, 0}}},
      {"L", FieldType::Logical, 1, {false, true}},
      {"C", FieldType::Character, 6,
       {std::string("\x01"), std::string(""), std::string(" a"), std::string("A"),
        std::string("AB"), std::string("Ab"), std::string("a"), std::string("\xe9t\xe9")}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> encoded;
    for (const Value& v : c.ascending) {
      std::string k = encodeKey(v, c.type, c.keyLength);
      EXPECT_EQ(static_cast<int>(k.size()), c.keyLength) << c.what;
      encoded.push_back(k);
    }
    // Comparing neighbours is enough, as the order is transitive. std::string compares its
    // characters as unsigned bytes, so a key starting with 0x80 sorts after one starting with
    // 0x40, and \xe9 after the ASCII letters.
    for (std::size_t i = 1; i < encoded.size(); ++i)
      EXPECT_LT(encoded[i - 1], encoded[i]) << c.what << " between values " << i - 1 << " and " << i;
  }
  // -0 and +0 are one key; a blank number is zero.
  EXPECT_EQ(encodeKey(-0.0, FieldType::Numeric, 8), encodeKey(0.0, FieldType::Numeric, 8));
  // std::monostate is the value a blank numeric field evaluates to, so in a numeric key order
  // blank and zero records stand at the same key.
  EXPECT_EQ(encodeKey(std::monostate{}, FieldType::Numeric, 8), encodeKey(0.0, FieldType::Numeric, 8));
  // A Y key is the double of the amount, not of the stored integer.
  EXPECT_EQ(encodeKey(Currency{25000}, FieldType::Currency, 8), keys::doubleKey(2.5));
  // The documented byte forms.
  EXPECT_EQ(keys::doubleKey(0.0), std::string("\x80\0\0\0\0\0\0\0", 8));
  // 1.0 is 3F F0 00... as an IEEE double with the high byte first; a value that is not negative
  // gets its sign bit set, which gives BF F0. The explicit length of 8 is needed because the
  // literal contains zero bytes.
  EXPECT_EQ(keys::doubleKey(1.0), std::string("\xbf\xf0\0\0\0\0\0\0", 8));
  // -1.0 is BF F0 00..., and a negative value has all its bits inverted, giving 40 0F FF.... This
  // puts negatives below zero and makes larger magnitudes sort earlier.
  EXPECT_EQ(keys::doubleKey(-1.0), std::string("\x40\x0f\xff\xff\xff\xff\xff\xff", 8));
  // The sign bit is flipped and the high byte stored first: 1 becomes 80 00 00 01, while -1
  // becomes 7F FF FF FF and sorts before it.
  EXPECT_EQ(encodeKey(std::int32_t{1}, FieldType::Integer, 4), std::string("\x80\0\0\x01", 4));
  EXPECT_EQ(encodeKey(std::string("ab"), FieldType::Character, 4), "ab  ");
  for (double v : {-2.5, 0.0, 3.25, 1e-9})
    EXPECT_EQ(keys::keyDouble(keys::doubleKey(v)), v);
}

TEST(Julian, RoundTripsAndKnownDays) {
  EXPECT_EQ(keys::julianFromYmd(2000, 1, 1), 2451545);
  EXPECT_EQ(keys::julianFromYmd(1970, 1, 1), 2440588);
  // These days only have to survive the trip to year, month and day and back; the two fixed dates
  // above are what tie the numbering to the calendar.
  for (std::int32_t jd : {1721426, 2299161, 2415021, 2451545, 2460000, 5373484}) {
    int y, m, d;
    keys::ymdFromJulian(jd, &y, &m, &d);
    EXPECT_EQ(keys::julianFromYmd(y, m, d), jd);
  }
  EXPECT_EQ(keys::dtos(2451545), "20000101");
  // Day 0 stands for the empty date and is written as eight blanks, the form a blank date field
  // has in a record. Reading blanks back gives 0 again.
  EXPECT_EQ(keys::dtos(0), "        ");
  EXPECT_EQ(keys::julianFromDtos("20240229"), keys::julianFromYmd(2024, 2, 29));
  EXPECT_EQ(keys::julianFromDtos("        "), 0);
  // A character that is not a digit makes the whole text an empty date; no partial date is
  // returned.
  EXPECT_EQ(keys::julianFromDtos("2024x229"), 0);
}

// A layout and one filled record, against which the tests compile and evaluate expressions.
// Googletest builds a new fixture object for each test, so a test may change rec without affecting
// the others.
class ExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.addField("NAME", FieldType::Character, 10);
    t.addField("CAT", FieldType::Character, 6);
    t.addField("AMOUNT", FieldType::Numeric, 9, 2);
    t.addField("QTY", FieldType::Integer, 4);
    t.addField("PRICE", FieldType::Currency, 8);
    t.addField("BORN", FieldType::Date, 8);
    t.addField("STAMP", FieldType::DateTime, 8);
    t.addField("FLAG", FieldType::Logical, 1);
    t.addField("NOTES", FieldType::Memo, 4);
    rec = t.blank();
    // This fills all ten characters: two leading blanks for the trim functions to remove and none
    // trailing. CAT below is one character short of its width, so its value carries one trailing
    // blank.
    t.put(&rec, "NAME", "  Mixed ab");
    t.put(&rec, "CAT", "Coins");
    t.putNumber(&rec, "AMOUNT", -12.5);
    t.putLE(&rec, "QTY", static_cast<std::uint32_t>(-7), 4);
    // Currency is held as an integer count of ten-thousandths, so 123450 is the amount 12.345.
    t.putLE(&rec, "PRICE", 123450, 8);
    t.put(&rec, "BORN", "19920921");
    // The low four bytes hold the Julian day and the high four the milliseconds since midnight:
    // 3723000 ms is 1 h 2 min 3 s, which TTOC(STAMP,1) shows as 010203 after the date.
    t.putLE(&rec, "STAMP", static_cast<std::uint64_t>(2451545) | (static_cast<std::uint64_t>(3723000) << 32), 8);
    t.put(&rec, "FLAG", "T");
  }

  // Compiles and evaluates against the current bytes of rec, so a change to rec shows in the next
  // call. If compiling fails, the test is marked failed, an empty value is returned, and type and
  // width keep what the caller put there.
  Value eval(const std::string& text, FieldType* type = nullptr, int* width = nullptr) {
    std::unique_ptr<Expression> e;
    Status s = Expression::compile(text, t.layout, &e);
    EXPECT_TRUE(s.ok()) << text << ": " << s.message();
    if (!s.ok()) return std::monostate{};
    if (type) *type = e->resultType();
    if (width) *width = e->resultWidth();
    return e->evaluate(reinterpret_cast<const std::uint8_t*>(rec.data()));
  }
  std::string str(const std::string& text) {
    Value v = eval(text);
    auto p = std::get_if<std::string>(&v);
    EXPECT_NE(p, nullptr) << text;
    return p ? *p : std::string();
  }

  RawTable t;
  std::string rec;
};

// The width belongs to the expression and not to the value found in one record: ALLTRIM(NAME)
// yields eight characters here but keeps the width 10 of its field.
TEST_F(ExprTest, CharacterFunctionsAndWidths) {
  struct Row {
    const char* expr;
    const char* value;
    int width;
  };
  // CAT-NAME moves the trailing blank of CAT to the end: "Coins", then "  Mixed ab", then one
  // blank, still 16 wide. STR rounds when decimals do not fit, so -12.5 in three places is -13; in
  // two places not even that fits, and the result is asterisks.
  const Row rows[] = {
      {"NAME", "  Mixed ab", 10},
      {"upper(name)", "  MIXED AB", 10},
      {"LOWER(Name)", "  mixed ab", 10},
      {"CAT+NAME", "Coins   Mixed ab", 16},
      {"UPPER(cat)+name", "COINS   Mixed ab", 16},
      {"ALLTRIM(NAME)", "Mixed ab", 10},
      {"LTRIM(NAME)", "Mixed ab", 10},
      {"TRIM(CAT)+\"|\"", "Coins|", 7},
      {"LEFT(CAT,3)", "Coi", 3},
      {"RIGHT(NAME, 2)", "ab", 2},
      {"SUBSTR(NAME,3,5)", "Mixed", 5},
      {"SUBS(NAME,9)", "ab", 2},
      {"CAT-NAME", "Coins  Mixed ab ", 16},
      {"STR(AMOUNT,8,2)", "  -12.50", 8},
      {"STR(QTY)", "        -7", 10},
      {"STR(QTY,2)", "-7", 2},
      {"STR(AMOUNT,3)", "-13", 3},
      {"STR(AMOUNT,2)", "**", 2},
      {"DTOS(BORN)", "19920921", 8},
      {"DTOS(BORN)+CAT", "19920921Coins ", 14},
      {"TTOC(STAMP,1)", "20000101010203", 14},
      {"PADL(ALLTRIM(CAT),7)", "  Coins", 7},
      {"IIF(FLAG, 'yes', 'no')", "yes", 3},
      {"t.cat", "Coins ", 6},
      {"t->cat", "Coins ", 6},
  };
  for (const Row& r : rows) {
    FieldType type;
    // Starts at a value no row expects, so a width that was not set cannot pass unnoticed.
    int width = -1;
    Value v = eval(r.expr, &type, &width);
    ASSERT_TRUE(std::holds_alternative<std::string>(v)) << r.expr;
    EXPECT_EQ(std::get<std::string>(v), r.value) << r.expr;
    EXPECT_EQ(type, FieldType::Character) << r.expr;
    EXPECT_EQ(width, r.width) << r.expr;
  }
}

TEST_F(ExprTest, OtherTypesLogicAndComparisons) {
  FieldType type;
  Value v = eval("AMOUNT", &type);
  EXPECT_EQ(type, FieldType::Numeric);
  EXPECT_EQ(std::get<double>(v), -12.5);
  EXPECT_EQ(std::get<std::int32_t>(eval("QTY", &type)), -7);
  EXPECT_EQ(type, FieldType::Integer);
  EXPECT_EQ(std::get<Currency>(eval("PRICE", &type)).scaled, 123450);
  EXPECT_EQ(type, FieldType::Currency);
  EXPECT_EQ(std::get<Date>(eval("BORN", &type)).julian, keys::julianFromYmd(1992, 9, 21));
  EXPECT_EQ(type, FieldType::Date);
  EXPECT_EQ(std::get<DateTime>(eval("STAMP")).millis, 3723000);
  // -12.5 * 2 + -7 is -32; mixing a Numeric with an Integer field gives a double.
  EXPECT_EQ(std::get<double>(eval("AMOUNT*2+QTY")), -32.0);
  EXPECT_EQ(std::get<double>(eval("VAL('12.5')+1")), 13.5);
  struct Row {
    const char* expr;
    bool value;
  };
  // With = the text on the right only has to match the start of the left, so 'Co' equals "Coins ".
  // With == the whole text counts except trailing blanks: 'Co' fails, but 'Coins' matches the
  // padded field.
  const Row rows[] = {
      {"FLAG", true},          {".NOT. FLAG", false},      {"!FLAG", false},
      {"CAT = 'Co'", true},    {"CAT == 'Co'", false},     {"CAT == 'Coins'", true},
      {"CAT <> 'Coins'", false}, {"CAT < 'D'", true},      {"'oin' $ CAT", true},
      {"AMOUNT < 0 .AND. QTY = -7", true}, {"AMOUNT > 0 .OR. FLAG", true},
      {"AMOUNT >= -12.5", true}, {"EMPTY(NAME)", false},  {"DELETED()", false},
      {"BORN > BORN - 1", true},
  };
  for (const Row& r : rows) {
    Value b = eval(r.expr, &type);
    EXPECT_EQ(type, FieldType::Logical) << r.expr;
    ASSERT_TRUE(std::holds_alternative<bool>(b)) << r.expr;
    EXPECT_EQ(std::get<bool>(b), r.value) << r.expr;
  }
  // The first byte of a record is its deletion mark, an asterisk when deleted; the fields start
  // after it.
  rec[0] = '*';
  EXPECT_TRUE(std::get<bool>(eval("DELETED()")));
}

// A blank number is kept apart from 0 when evaluated, and only becomes zero once it is encoded as
// a key.
TEST_F(ExprTest, BlankFieldsDecodeAsEmpty) {
  std::string blank = t.blank();
  std::unique_ptr<Expression> e;
  ASSERT_TRUE(Expression::compile("AMOUNT", t.layout, &e).ok());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      e->evaluate(reinterpret_cast<const std::uint8_t*>(blank.data()))));
  ASSERT_TRUE(Expression::compile("DTOS(BORN)", t.layout, &e).ok());
  EXPECT_EQ(std::get<std::string>(e->evaluate(reinterpret_cast<const std::uint8_t*>(blank.data()))),
            "        ");
  // The index key of the blank date sorts before every real date.
  ASSERT_TRUE(Expression::compile("BORN", t.layout, &e).ok());
  std::string k;
  // key() is called through the implementation class. The static_cast is unchecked and relies on
  // compile() having produced a CompiledExpression.
  static_cast<CompiledExpression*>(e.get())->key(reinterpret_cast<const std::uint8_t*>(blank.data()), 8, &k);
  EXPECT_EQ(k, keys::doubleKey(0));
}

TEST_F(ExprTest, ErrorsNameTheProblem) {
  struct Row {
    const char* expr;
    Err code;
  };
  // Operands that do not go together give TypeMismatch, while a function given the wrong type or
  // number of arguments gives InvalidArgument. An unknown name is FieldNotFound on its own but
  // FileNotFound when called as a function.
  const Row rows[] = {
      {"NOSUCH", Err::FieldNotFound},   {"UPPER(NOSUCH)", Err::FieldNotFound},
      {"UPPER(NAME", Err::BadExpression}, {"NAME +", Err::BadExpression},
      {"NAME + AMOUNT", Err::TypeMismatch}, {"FOO(NAME)", Err::FileNotFound},
      {"UPPER(AMOUNT)", Err::InvalidArgument}, {"'open", Err::BadExpression},
      {"NAME NAME", Err::BadExpression}, {"", Err::BadExpression},
      {"NOTES", Err::BadExpression},    {"LEFT(NAME)", Err::InvalidArgument},
      {"DTOS(NAME)", Err::InvalidArgument}, {"FLAG .AND. NAME", Err::TypeMismatch},
      {"IIF(FLAG, NAME, AMOUNT)", Err::TypeMismatch}, {"CAT = BORN", Err::TypeMismatch},
  };
  for (const Row& r : rows) {
    std::unique_ptr<Expression> e;
    Status s = Expression::compile(r.expr, t.layout, &e);
    EXPECT_EQ(s.code(), r.code) << "\"" << r.expr << "\": " << s.message();
    EXPECT_FALSE(s.message().empty());
  }
  std::unique_ptr<Expression> e;
  Status s = Expression::compile("UPPER(NAME", t.layout, &e);
  EXPECT_NE(s.message().find("position"), std::string::npos) << s.message();
  // Columns count from 1. The text has ten characters, so 11 is the place just past its end, where
  // the closing parenthesis was expected.
  EXPECT_EQ(s.column(), 11);
}

// Numeric fields as the file holds them, read into the double that strtod()
// gives for the same text: the common numerals take a quicker way there,
// and must not differ from it in a single bit.
TEST(NumericField, ReadsAsStrtodReadsIt) {
  RawTable t;
  t.addField("N", FieldType::Numeric, 20, 4);
  std::unique_ptr<Expression> e;
  ASSERT_TRUE(Expression::compile("N", t.layout, &e).ok());
  auto read = [&](const std::string& text) {
    std::string rec = t.blank();
    t.put(&rec, "N", text);
    return e->evaluate(reinterpret_cast<const std::uint8_t*>(rec.data()));
  };
  // The bytes are compared because == would accept 0 for -0. Where strtod stops early the field
  // must too: "12 34" reads as 12 and "7-" as 7. The ASSERT leaves only this lambda, so the
  // remaining texts are still tried.
  auto same = [&](const std::string& text) {
    const Value v = read(text);
    ASSERT_TRUE(std::holds_alternative<double>(v)) << text;
    const double want = std::strtod(text.c_str(), nullptr), got = std::get<double>(v);
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << "'" << text << "' gives " << got << ", not " << want;
  };
  for (const char* text : {"        123.4500", "-0.1", "-0", "0.0000", "12.", ".5", "-.25", "+7",
                           "999999999999999", "0.123456789012345", "1234567890123456",
                           "12345678901234.5678", "1e5", "1E-3", "12 34", "7-", "  42  "})
    same(text);
  // xBase numerals have no hexadecimal form: "0x1A" reads as its leading 0.
  EXPECT_EQ(read("0x1A"), Value(0.0));
  // Random numerals of up to 15 digits with up to 4 decimals, and some longer.
  std::mt19937_64 rng(17);
  for (int i = 0; i < 5000; ++i) {
    // At most 18 digits, a sign and a point make 20 characters, the width of the field.
    const int digits = 1 + static_cast<int>(rng() % 18), decimals = static_cast<int>(rng() % 5);  // fits 20
    std::string text = rng() % 2 ? "-" : "";
    for (int d = 0; d < digits; ++d) {
      // With 5 digits and 2 decimals the point goes in before the fourth digit, as in 123.45. With
      // equal counts it comes first, as in .45; with more decimals than digits the position is
      // negative and no point is written.
      if (d == digits - decimals && decimals > 0) text += '.';
      text += static_cast<char>('0' + rng() % 10);
    }
    same(text);
  }
  // Not checked through same(), since strtod would give 0 for empty text while a blank field has
  // no value at all.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(read("")));
}

// UPPER and LOWER over Windows-1252 text: ASCII letters, accented letters and
// the few pairs outside the Latin-1 block; everything else stays.
TEST(CaseFunctions, FollowWindows1252) {
  RawTable t;
  t.addField("S", FieldType::Character, 16);
  std::string rec = t.blank();
  // Exactly 16 bytes, so the field adds no padding. The characters @ [ ` { are the direct
  // neighbours of A-Z and a-z in ASCII and would change if a range were off by one.
  t.put(&rec, "S", "\xe9t\xe9 \xff\x9a\xf7 az-1@[`{");
  // Returns "?" when compiling fails or the result is not text, so the comparison fails with a
  // readable value and no exception is thrown.
  auto eval = [&](const char* text) {
    std::unique_ptr<Expression> e;
    EXPECT_TRUE(Expression::compile(text, t.layout, &e).ok()) << text;
    Value v = e ? e->evaluate(reinterpret_cast<const std::uint8_t*>(rec.data())) : Value();
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string("?");
  };
  // \xff and \x9a have their capitals at \x9f and \x8a, not 0x20 lower as \xe9 has. \xf7 is the
  // division sign: it lies among the accented small letters but has no capital and must stay.
  EXPECT_EQ(eval("UPPER(S)"), "\xc9T\xc9 \x9f\x8a\xf7 AZ-1@[`{");
  EXPECT_EQ(eval("LOWER(UPPER(S))"), "\xe9t\xe9 \xff\x9a\xf7 az-1@[`{");
}

}  // namespace
