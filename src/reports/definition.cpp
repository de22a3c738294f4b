// Reading report definition files. The format is line based; see
// installation/reports/README.txt for what a user may write.

#include "definition.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include "reportexpr.h"
#include "platform/paths.h"

namespace reports {

QString ReportStatus::toString() const {
  if (ok()) return {};
  if (file.isEmpty()) return message;
  if (line > 0) return QStringLiteral("%1, line %2: %3").arg(file).arg(line).arg(message);
  return QStringLiteral("%1: %2").arg(file, message);
}

namespace {

// One setting of a line: `word`, `key=value`, a "quoted text", or `= rest`.
struct Token {
  enum Type { Word, Quoted, Expr } type = Word;
  QString key;    // Word: the word or key, lower case
  QString value;  // Word with '=': the value; Quoted: the text; Expr: the expression
  bool hasValue = false;
};

// A line that cannot be read is thrown as a syntax error.
xbase::Status syntaxError(const QString& message) {
  return xbase::Status(xbase::Err::BadExpression, message.toStdString());
}

QString readQuoted(const QString& s, qsizetype* pos) {
  // *pos is at the opening quote.
  QString out;
  qsizetype i = *pos + 1;
  for (; i < s.size(); ++i) {
    const QChar c = s.at(i);
    if (c == QLatin1Char('\\') && i + 1 < s.size()) {
      const QChar n = s.at(++i);
      out += n == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : n;
      continue;
    }
    if (c == QLatin1Char('"')) {
      *pos = i + 1;
      return out;
    }
    out += c;
  }
  throw syntaxError(QStringLiteral("a quoted text is not closed"));
}

std::vector<Token> tokenize(const QString& line) {
  std::vector<Token> out;
  qsizetype i = 0;
  while (true) {
    while (i < line.size() && line.at(i).isSpace()) ++i;
    if (i >= line.size()) break;
    const QChar c = line.at(i);
    Token t;
    if (c == QLatin1Char('"')) {
      t.type = Token::Quoted;
      t.value = readQuoted(line, &i);
    } else if (c == QLatin1Char('=')) {
      t.type = Token::Expr;
      t.value = line.mid(i + 1).trimmed();
      if (t.value.isEmpty()) throw syntaxError(QStringLiteral("an expression is missing after \"=\""));
      out.push_back(t);
      break;
    } else {
      qsizetype e = i;
      while (e < line.size() && !line.at(e).isSpace() && line.at(e) != QLatin1Char('=')) ++e;
      t.key = line.mid(i, e - i).toLower();
      i = e;
      if (i < line.size() && line.at(i) == QLatin1Char('=')) {
        t.hasValue = true;
        ++i;
        if (i < line.size() && line.at(i) == QLatin1Char('"')) {
          t.value = readQuoted(line, &i);
        } else {
          qsizetype v = i;
          while (v < line.size() && !line.at(v).isSpace()) ++v;
          t.value = line.mid(i, v - i);
          i = v;
          if (t.value.isEmpty())
            throw syntaxError(QStringLiteral("\"%1=\" has no value").arg(t.key));
        }
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

double number(const Token& t) {
  bool ok = false;
  const double v = t.value.toDouble(&ok);
  if (!ok || v < 0 || v > 2000)
    throw syntaxError(QStringLiteral("\"%1\" needs a size in millimetres, not \"%2\"").arg(t.key, t.value));
  return v;
}

QColor color(const Token& t) {
  const QColor c = QColor::fromString(t.value);
  if (!c.isValid()) throw syntaxError(QStringLiteral("\"%1\" is not a colour").arg(t.value));
  return c;
}

void checkExpression(const QString& text) {
  std::unique_ptr<Expression> e;
  if (const xbase::Status s = Expression::parse(text, &e); !s.ok()) {
    xbase::Status error = syntaxError(QStringLiteral("bad expression: %1").arg(QString::fromStdString(s.message())));
    error.setColumn(s.column());
    throw error;
  }
}

class DefinitionParser {
 public:
  DefinitionParser(QString file, std::shared_ptr<Definition> def)
      : file_(std::move(file)), def_(std::move(def)) {}

  ReportStatus parse(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
      line_ = n + 1;
      QString l = lines.at(n);
      if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
      const QString t = l.trimmed();
      if (t.isEmpty() || t.startsWith(QLatin1Char('#'))) continue;
      try {
        parseLine(tokenize(t));
      } catch (const xbase::Status& e) {
        return ReportStatus::at(e, file_, line_);
      }
    }
    line_ = 0;
    return finish();
  }

 private:
  void parseLine(std::vector<Token> toks) {
    const Token head = toks.front();
    if (head.type != Token::Word || head.hasValue)
      throw syntaxError(QStringLiteral("a line must start with a word such as \"band\" or \"field\""));
    toks.erase(toks.begin());
    const QString& w = head.key;
    if (w == QLatin1String("report")) return parseReport(toks);
    if (w == QLatin1String("page")) return parsePage(toks);
    if (w == QLatin1String("font")) return parseFont(toks, &def_->font, true);
    if (w == QLatin1String("style")) return parseStyle(toks);
    if (w == QLatin1String("variable")) return parseVariable(toks);
    if (w == QLatin1String("group")) return parseGroup(toks);
    if (w == QLatin1String("band")) return parseBand(toks);
    if (w == QLatin1String("text") || w == QLatin1String("field") || w == QLatin1String("line") ||
        w == QLatin1String("box") || w == QLatin1String("image"))
      return parseElement(w, toks);
    throw syntaxError(QStringLiteral("unknown word \"%1\"").arg(w));
  }

  void parseReport(const std::vector<Token>& toks) {
    for (const Token& t : toks) {
      if (t.type == Token::Quoted || (t.key == QLatin1String("title") && t.hasValue))
        def_->title = t.value;
      else if (t.key == QLatin1String("pagenumbers") && t.hasValue &&
               (t.value == QLatin1String("restart") || t.value == QLatin1String("continue")))
        def_->restartPageNumbers = t.value == QLatin1String("restart");
      else if (t.key == QLatin1String("pagenumbers"))
        throw syntaxError(QStringLiteral("pagenumbers is restart or continue, not \"%1\"").arg(t.value));
      else
        throw syntaxError(QStringLiteral("unknown setting \"%1\" for report").arg(t.key));
    }
  }

  void parsePage(const std::vector<Token>& toks) {
    for (const Token& t : toks) {
      if (t.type != Token::Word) throw syntaxError(QStringLiteral("page takes settings only"));
      if (t.key == QLatin1String("orientation")) {
        if (t.value.compare(QLatin1String("portrait"), Qt::CaseInsensitive) == 0)
          def_->orientation = QPageLayout::Portrait;
        else if (t.value.compare(QLatin1String("landscape"), Qt::CaseInsensitive) == 0)
          def_->orientation = QPageLayout::Landscape;
        else
          throw syntaxError(QStringLiteral("orientation is portrait or landscape, not \"%1\"").arg(t.value));
      } else if (t.key == QLatin1String("portrait") || t.key == QLatin1String("landscape")) {
        def_->orientation = t.key == QLatin1String("portrait") ? QPageLayout::Portrait
                                                               : QPageLayout::Landscape;
      } else if (t.key == QLatin1String("margins")) {
        const QStringList parts = t.value.split(QLatin1Char(','));
        if (parts.size() != 4)
          throw syntaxError(QStringLiteral("margins are left,top,right,bottom in millimetres"));
        double m[4];
        for (int i = 0; i < 4; ++i) {
          bool ok = false;
          m[i] = parts[i].toDouble(&ok);
          if (!ok || m[i] < 0 || m[i] > 100)
            throw syntaxError(QStringLiteral("margin \"%1\" is not a size in millimetres").arg(parts[i]));
        }
        def_->marginLeft = m[0];
        def_->marginTop = m[1];
        def_->marginRight = m[2];
        def_->marginBottom = m[3];
      } else if (t.key == QLatin1String("printer") || t.key == QLatin1String("paper")) {
        // Definitions keep no printer setup: every report prints on the
        // printer the user picks, so such settings are refused outright.
        throw syntaxError(QStringLiteral("a definition keeps no printer or paper; only the orientation"));
      } else {
        throw syntaxError(QStringLiteral("unknown page setting \"%1\"").arg(t.key));
      }
    }
  }

  // Applies font settings; returns true when the token was one.
  bool fontSetting(const Token& t, FontSpec* f) {
    if (t.type != Token::Word) return false;
    if (t.key == QLatin1String("family") || t.key == QLatin1String("font")) {
      if (!t.hasValue) return false;
      f->family = t.value;
    } else if (t.key == QLatin1String("size") && t.hasValue) {
      bool ok = false;
      const double s = t.value.toDouble(&ok);
      if (!ok || s < 3 || s > 200) throw syntaxError(QStringLiteral("font size \"%1\" is not usable").arg(t.value));
      f->size = s;
    } else if (t.key == QLatin1String("bold") && !t.hasValue) {
      f->bold = true;
    } else if (t.key == QLatin1String("italic") && !t.hasValue) {
      f->italic = true;
    } else if (t.key == QLatin1String("underline") && !t.hasValue) {
      f->underline = true;
    } else if (t.key == QLatin1String("regular") && !t.hasValue) {
      f->bold = f->italic = f->underline = false;
    } else if (t.key == QLatin1String("color") && t.hasValue) {
      f->color = color(t);
    } else if (t.key == QLatin1String("style") && t.hasValue) {
      auto it = styles_.constFind(t.value.toLower());
      if (it == styles_.constEnd()) throw syntaxError(QStringLiteral("unknown style \"%1\"").arg(t.value));
      *f = *it;
    } else {
      return false;
    }
    return true;
  }

  void parseFont(const std::vector<Token>& toks, FontSpec* f, bool isDefault) {
    for (const Token& t : toks) {
      if (!fontSetting(t, f))
        throw syntaxError(QStringLiteral("unknown font setting \"%1\"").arg(t.key.isEmpty() ? t.value : t.key));
    }
    if (isDefault) styles_.insert(QStringLiteral("normal"), *f);
  }

  void parseStyle(std::vector<Token> toks) {
    if (toks.empty() || toks.front().type != Token::Word || toks.front().hasValue)
      throw syntaxError(QStringLiteral("style needs a name"));
    const QString name = toks.front().key;
    toks.erase(toks.begin());
    FontSpec f = def_->font;
    parseFont(toks, &f, false);
    styles_.insert(name, f);
  }

  void parseVariable(std::vector<Token> toks) {
    if (toks.size() < 2 || toks[0].type != Token::Word || toks[0].hasValue || toks[1].type != Token::Word)
      throw syntaxError(QStringLiteral("variable needs a name and a kind (sum, count, avg, min, max, first, last, calc)"));
    Variable v;
    v.line = line_;
    v.name = toks[0].key;
    if (!validName(v.name)) throw syntaxError(QStringLiteral("\"%1\" is not a usable variable name").arg(v.name));
    static const QHash<QString, VarKind> kinds = {
        {QStringLiteral("sum"), VarKind::Sum},     {QStringLiteral("count"), VarKind::Count},
        {QStringLiteral("avg"), VarKind::Avg},     {QStringLiteral("min"), VarKind::Min},
        {QStringLiteral("max"), VarKind::Max},     {QStringLiteral("first"), VarKind::First},
        {QStringLiteral("last"), VarKind::Last},   {QStringLiteral("calc"), VarKind::Calc}};
    auto k = kinds.constFind(toks[1].key);
    if (k == kinds.constEnd()) throw syntaxError(QStringLiteral("unknown variable kind \"%1\"").arg(toks[1].key));
    v.kind = *k;
    for (size_t i = 2; i < toks.size(); ++i) {
      const Token& t = toks[i];
      if (t.type == Token::Expr) {
        checkExpression(t.value);
        v.expr = {t.value, line_};
      } else if (t.key == QLatin1String("reset") && t.hasValue) {
        const QString r = t.value.toLower();
        if (r == QLatin1String("report")) v.reset = VarReset::Report;
        else if (r == QLatin1String("page")) v.reset = VarReset::Page;
        else if (r == QLatin1String("never") || r == QLatin1String("none")) v.reset = VarReset::Never;
        else {
          // Groups may be declared after their variables: resolved at the end.
          v.reset = VarReset::Group;
          pendingResets_.push_back({def_->variables.size(), r, line_});
        }
      } else if (t.key == QLatin1String("global") && !t.hasValue) {
        v.global = true;
      } else {
        throw syntaxError(QStringLiteral("unknown variable setting \"%1\"").arg(t.key.isEmpty() ? t.value : t.key));
      }
    }
    if (v.expr.empty() && v.kind != VarKind::Count)
      throw syntaxError(QStringLiteral("variable \"%1\" needs \"= expression\"").arg(v.name));
    if (v.global && v.reset != VarReset::Never) v.reset = VarReset::Never;
    for (const Variable& o : def_->variables)
      if (o.name == v.name) throw syntaxError(QStringLiteral("variable \"%1\" is declared twice").arg(v.name));
    def_->variables.push_back(std::move(v));
  }

  void parseGroup(std::vector<Token> toks) {
    if (toks.size() != 2 || toks[0].type != Token::Word || toks[0].hasValue || toks[1].type != Token::Expr)
      throw syntaxError(QStringLiteral("a group is written \"group NAME = expression\""));
    if (!def_->details.empty() || currentBand_)
      throw syntaxError(QStringLiteral("groups are declared before the bands"));
    Group g;
    g.name = toks[0].key;
    g.line = line_;
    checkExpression(toks[1].value);
    g.expr = {toks[1].value, line_};
    if (groupIndex(g.name) >= 0) throw syntaxError(QStringLiteral("group \"%1\" is declared twice").arg(g.name));
    def_->groups.push_back(std::move(g));
  }

  int groupIndex(const QString& name) const {
    for (size_t i = 0; i < def_->groups.size(); ++i)
      if (def_->groups[i].name == name) return static_cast<int>(i);
    return -1;
  }

  void parseBand(std::vector<Token> toks) {
    if (toks.empty() || toks[0].type != Token::Word || toks[0].hasValue)
      throw syntaxError(QStringLiteral("band needs a kind: title, pageheader, groupheader, detail, groupfooter, pagefooter, summary or continued"));
    static const QHash<QString, BandKind> kinds = {
        {QStringLiteral("title"), BandKind::Title},
        {QStringLiteral("pageheader"), BandKind::PageHeader},
        {QStringLiteral("groupheader"), BandKind::GroupHeader},
        {QStringLiteral("detail"), BandKind::Detail},
        {QStringLiteral("groupfooter"), BandKind::GroupFooter},
        {QStringLiteral("pagefooter"), BandKind::PageFooter},
        {QStringLiteral("summary"), BandKind::Summary},
        {QStringLiteral("continued"), BandKind::Continued}};
    auto k = kinds.constFind(toks[0].key);
    if (k == kinds.constEnd()) throw syntaxError(QStringLiteral("unknown band kind \"%1\"").arg(toks[0].key));
    Band b;
    b.kind = *k;
    b.line = line_;
    size_t i = 1;
    if (b.kind == BandKind::GroupHeader || b.kind == BandKind::GroupFooter) {
      if (toks.size() < 2 || toks[1].type != Token::Word || toks[1].hasValue)
        throw syntaxError(QStringLiteral("a group band names its group: \"band %1 NAME\"").arg(toks[0].key));
      b.group = groupIndex(toks[1].key);
      if (b.group < 0) throw syntaxError(QStringLiteral("unknown group \"%1\"").arg(toks[1].key));
      i = 2;
    }
    bool haveHeight = false;
    for (; i < toks.size(); ++i) {
      const Token& t = toks[i];
      if (t.key == QLatin1String("height") && t.hasValue) {
        b.height = number(t);
        haveHeight = true;
      } else if (t.key == QLatin1String("newpage") && !t.hasValue) {
        b.newPage = true;
      } else if (t.key == QLatin1String("repeat") && !t.hasValue && b.kind == BandKind::GroupHeader) {
        b.repeat = true;
      } else if (t.key == QLatin1String("when") && t.hasValue) {
        checkExpression(t.value);
        b.when = {t.value, line_};
      } else {
        throw syntaxError(QStringLiteral("unknown band setting \"%1\"").arg(t.key.isEmpty() ? t.value : t.key));
      }
    }
    if (!haveHeight) throw syntaxError(QStringLiteral("band needs height=<millimetres>"));
    std::vector<Band>* list = nullptr;
    switch (b.kind) {
      case BandKind::Title: list = &def_->titleBands; break;
      case BandKind::PageHeader: list = &def_->pageHeaders; break;
      case BandKind::Detail: list = &def_->details; break;
      case BandKind::PageFooter: list = &def_->pageFooters; break;
      case BandKind::Summary: list = &def_->summaries; break;
      case BandKind::Continued: list = &def_->continuations; break;
      case BandKind::GroupHeader: list = &def_->groups[b.group].headers; break;
      case BandKind::GroupFooter: list = &def_->groups[b.group].footers; break;
    }
    list->push_back(std::move(b));
    currentBand_ = &list->back();
  }

  void parseElement(const QString& kindWord, const std::vector<Token>& toks) {
    if (!currentBand_) throw syntaxError(QStringLiteral("\"%1\" comes before any band").arg(kindWord));
    Element e;
    e.line = line_;
    e.font = def_->font;
    if (kindWord == QLatin1String("text")) e.kind = ElementKind::Text;
    else if (kindWord == QLatin1String("field")) e.kind = ElementKind::Field;
    else if (kindWord == QLatin1String("line")) e.kind = ElementKind::Line;
    else if (kindWord == QLatin1String("box")) e.kind = ElementKind::Box;
    else e.kind = ElementKind::Image;
    const bool textual = e.kind == ElementKind::Text || e.kind == ElementKind::Field;
    bool haveText = false;
    QSet<QString> seen;
    for (const Token& t : toks) {
      if (t.type == Token::Quoted) {
        if (e.kind != ElementKind::Text || haveText)
          throw syntaxError(QStringLiteral("unexpected quoted text \"%1\"").arg(t.value));
        e.text = t.value;
        haveText = true;
        continue;
      }
      if (t.type == Token::Expr) {
        if (e.kind != ElementKind::Field && e.kind != ElementKind::Image)
          throw syntaxError(QStringLiteral("only fields and images take \"= expression\""));
        checkExpression(t.value);
        e.expr = {t.value, line_};
        continue;
      }
      if (textual && fontSetting(t, &e.font)) continue;
      const QString& k = t.key;
      if (seen.contains(k)) throw syntaxError(QStringLiteral("\"%1\" is given twice").arg(k));
      seen.insert(k);
      if ((k == QLatin1String("x") || k == QLatin1String("y")) && t.hasValue) {
        (k == QLatin1String("x") ? e.x : e.y) = number(t);
      } else if (k == QLatin1String("w") && t.hasValue) {
        if (t.value == QLatin1String("*")) e.fillWidth = true;
        else e.w = number(t);
      } else if (k == QLatin1String("h") && t.hasValue) {
        if (t.value == QLatin1String("*")) e.bandHeight = true;
        else e.h = number(t);
      } else if (k == QLatin1String("align") && t.hasValue && textual) {
        const QString a = t.value.toLower();
        Qt::Alignment h;
        if (a == QLatin1String("left")) h = Qt::AlignLeft;
        else if (a == QLatin1String("right")) h = Qt::AlignRight;
        else if (a == QLatin1String("center") || a == QLatin1String("centre")) h = Qt::AlignHCenter;
        else if (a == QLatin1String("justify")) h = Qt::AlignJustify;
        else throw syntaxError(QStringLiteral("align is left, right, center or justify, not \"%1\"").arg(t.value));
        e.align = (e.align & Qt::AlignVertical_Mask) | h;
      } else if (k == QLatin1String("align") && t.hasValue && e.kind == ElementKind::Image) {
        const QString a = t.value.toLower();
        if (a == QLatin1String("left")) e.align = Qt::AlignLeft | Qt::AlignTop;
        else if (a == QLatin1String("center") || a == QLatin1String("centre")) e.align = Qt::AlignCenter;
        else if (a == QLatin1String("right")) e.align = Qt::AlignRight | Qt::AlignTop;
        else throw syntaxError(QStringLiteral("align is left, right or center, not \"%1\"").arg(t.value));
      } else if (k == QLatin1String("valign") && t.hasValue && textual) {
        const QString a = t.value.toLower();
        Qt::Alignment v;
        if (a == QLatin1String("top")) v = Qt::AlignTop;
        else if (a == QLatin1String("middle") || a == QLatin1String("center")) v = Qt::AlignVCenter;
        else if (a == QLatin1String("bottom")) v = Qt::AlignBottom;
        else throw syntaxError(QStringLiteral("valign is top, middle or bottom, not \"%1\"").arg(t.value));
        e.align = (e.align & Qt::AlignHorizontal_Mask) | v;
      } else if (k == QLatin1String("stretch") && !t.hasValue && textual) {
        e.stretch = true;
      } else if (k == QLatin1String("collapse") && !t.hasValue) {
        e.collapse = true;
      } else if (k == QLatin1String("fit") && !t.hasValue && textual) {
        e.fit = true;
      } else if (k == QLatin1String("keep") && t.hasValue) {
        e.keep = t.value.toLower();
      } else if (k == QLatin1String("when") && t.hasValue) {
        checkExpression(t.value);
        e.when = {t.value, line_};
      } else if (k == QLatin1String("pen") && t.hasValue && !textual) {
        e.pen = number(t);
      } else if (k == QLatin1String("color") && t.hasValue && !textual) {
        e.color = color(t);
      } else if (k == QLatin1String("fill") && t.hasValue) {
        e.fill = color(t);
      } else {
        throw syntaxError(QStringLiteral("unknown setting \"%1\" for %2").arg(k.isEmpty() ? t.value : k, kindWord));
      }
    }
    if (e.kind == ElementKind::Text && !haveText) throw syntaxError(QStringLiteral("text needs a \"quoted text\""));
    if ((e.kind == ElementKind::Field || e.kind == ElementKind::Image) && e.expr.empty())
      throw syntaxError(QStringLiteral("%1 needs \"= expression\"").arg(kindWord));
    if (textual && e.h <= 0 && !e.bandHeight)
      e.h = e.font.size * 0.3528 * 1.25;  // one line of the font, in mm
    if (!e.fillWidth && e.w <= 0 && e.kind != ElementKind::Line)
      throw syntaxError(QStringLiteral("%1 needs w=<millimetres> (or w=*)").arg(kindWord));
    if (e.kind == ElementKind::Image && e.h <= 0 && !e.bandHeight)
      throw syntaxError(QStringLiteral("image needs h=<millimetres>"));
    if (e.kind == ElementKind::Box && e.h <= 0 && !e.bandHeight)
      throw syntaxError(QStringLiteral("box needs h=<millimetres> (or h=*)"));
    if (e.stretch && e.fit) throw syntaxError(QStringLiteral("a field either stretches or fits its text on one line, not both"));
    if (e.stretch && e.bandHeight) throw syntaxError(QStringLiteral("a stretching field cannot also take h=*"));
    if (!e.bandHeight && e.y + e.h > currentBand_->height + 0.01)
      throw syntaxError(QStringLiteral("%1 reaches below its band (y+h = %2 mm, band height %3 mm)")
                          .arg(kindWord).arg(e.y + e.h).arg(currentBand_->height));
    currentBand_->elements.push_back(std::move(e));
  }

  ReportStatus finish() {
    for (const PendingReset& p : pendingResets_) {
      const int g = groupIndex(p.group);
      if (g < 0)
        return ReportStatus::error(xbase::Err::BadExpression, file_, p.line, QStringLiteral("reset names no group \"%1\"").arg(p.group));
      def_->variables[p.variable].group = g;
    }
    if (def_->details.empty() && def_->titleBands.empty() && def_->summaries.empty())
      return ReportStatus::error(xbase::Err::BadExpression, file_, 0, QStringLiteral("the definition has no bands"));
    return {};
  }

  static bool validName(const QString& n) {
    if (n.isEmpty() || !(n.at(0).isLetter() || n.at(0) == QLatin1Char('_'))) return false;
    for (QChar c : n)
      if (!(c.isLetterOrNumber() || c == QLatin1Char('_'))) return false;
    return true;
  }

  QString file_;
  std::shared_ptr<Definition> def_;
  int line_ = 0;
  Band* currentBand_ = nullptr;
  QHash<QString, FontSpec> styles_;
  struct PendingReset {
    size_t variable;
    QString group;
    int line;
  };
  std::vector<PendingReset> pendingResets_;
};

}  // namespace

ReportStatus parseDefinition(const QString& text, const QString& file,
                             std::shared_ptr<const Definition>* out) {
  out->reset();
  auto def = std::make_shared<Definition>();
  def->file = file;
  def->name = QFileInfo(file).completeBaseName();
  DefinitionParser p(file, def);
  ReportStatus st = p.parse(text);
  if (!st) return st;
  if (def->title.isEmpty()) def->title = def->name;
  *out = std::move(def);
  return {};
}

ReportStatus loadDefinition(const QString& nameOrPath, const QString& dir,
                            std::shared_ptr<const Definition>* out) {
  out->reset();
  QString path = nameOrPath;
  if (!path.endsWith(QLatin1String(".rpt"), Qt::CaseInsensitive))
    path = QDir(dir.isEmpty() ? definitionsFolder() : dir).filePath(nameOrPath + QStringLiteral(".rpt"));
  QFile f(path);
  if (!f.exists())
    return ReportStatus::error(xbase::Err::FileNotFound, path, 0, QStringLiteral("the report definition file does not exist"));
  if (!f.open(QIODevice::ReadOnly))
    return ReportStatus::error(xbase::Err::IOError, path, 0, QStringLiteral("the report definition cannot be read: %1").arg(f.errorString()));
  const QByteArray bytes = f.readAll();
  if (bytes.contains('\0'))
    return ReportStatus::error(xbase::Err::BadExpression, path, 0, QStringLiteral("the file is not a report definition (it holds binary data)"));
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(bytes);
  if (utf8.hasError()) {
    // Name the line the bad bytes are on, so that it can be fixed.
    int line = 1;
    for (const QByteArray& l : bytes.split('\n')) {
      QStringDecoder probe(QStringDecoder::Utf8);
      (void)probe.decode(l);
      if (probe.hasError()) break;
      ++line;
    }
    return ReportStatus::error(xbase::Err::BadExpression, path, line, QStringLiteral("the line is not UTF-8 text"));
  }
  return parseDefinition(text, path, out);
}

QString definitionsFolder() {
  const QByteArray env = qgetenv("LUMIVEL_REPORTS_DIR");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  const QString installed = lumivel::installationFolder() + QStringLiteral("/reports");
  if (QFileInfo::exists(installed)) return installed;
#ifdef LUMIVEL_REPORTS_SOURCE_DIR
  // A development build run before the installation folder was built.
  return QStringLiteral(LUMIVEL_REPORTS_SOURCE_DIR);
#else
  return installed;
#endif
}

}  // namespace reports
