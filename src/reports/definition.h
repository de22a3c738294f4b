// A parsed report definition: what the file says, nothing bound to data.
//
// Expressions are kept as text (checked for syntax when the file is read)
// and compiled afresh for every run, so one definition can serve several
// runs at once over different sources.
#pragma once

#include <QColor>
#include <QPageLayout>
#include <QString>

#include <optional>
#include <vector>

#include "reports/report.h"

namespace reports {

struct ExprText {
  QString text;  // empty = none
  int line = 0;
  bool empty() const { return text.isEmpty(); }
};

struct FontSpec {
  QString family = QStringLiteral("DejaVu Sans");
  double size = 9;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  QColor color = Qt::black;
};

enum class ElementKind { Text, Field, Line, Box, Image };

// Positions and sizes are millimetres, relative to the band's top left
// corner at the left page margin.
struct Element {
  ElementKind kind = ElementKind::Text;
  int line = 0;
  double x = 0, y = 0, w = 0, h = 0;
  bool fillWidth = false;  // w=*: to the right margin
  bool bandHeight = false; // h=*: to the bottom of the band (boxes, vertical lines)
  QString text;            // Text
  ExprText expr;           // Field: the value; Image: the picture's path
  ExprText when;           // print only when true
  FontSpec font;
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
  bool stretch = false;    // grow downwards to show the whole text, wrapping words
  bool collapse = false;   // take no room when blank or not printed
  bool fit = false;        // one line, never cut: the font shrinks until the whole text fits
  QString keep;            // elements naming the same block are never parted by a page break
  double pen = 0.25;       // line width, mm
  QColor color = Qt::black;
  QColor fill;             // boxes; invalid = no fill
};

enum class BandKind { Title, PageHeader, GroupHeader, Detail, GroupFooter, PageFooter, Summary, Continued };

struct Band {
  BandKind kind = BandKind::Detail;
  int line = 0;
  int group = -1;           // group headers and footers
  double height = 0;        // mm, before stretching
  bool newPage = false;     // start on a fresh page
  bool repeat = false;      // group headers: printed again at the top of each page the group runs on to
  ExprText when;
  std::vector<Element> elements;
};

struct Group {
  QString name;
  int line = 0;
  ExprText expr;
  std::vector<Band> headers;
  std::vector<Band> footers;
};

enum class VarKind { Sum, Count, Avg, Min, Max, First, Last, Calc };
enum class VarReset { Report, Page, Group, Never };

struct Variable {
  QString name;  // lower case
  int line = 0;
  VarKind kind = VarKind::Sum;
  VarReset reset = VarReset::Report;
  int group = -1;       // reset == Group
  bool global = false;  // value carries over to the next report of a chain
  ExprText expr;        // Count may go without
};

class Definition {
 public:
  QString file;   // where it was read from
  QString name;   // base name
  QString title;  // window title of the preview
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  // Page numbers start again at 1 when the report starts on a fresh page of
  // a chain (else they run on from the report before).
  bool restartPageNumbers = false;
  double marginLeft = 15, marginTop = 12, marginRight = 15, marginBottom = 12;  // mm
  FontSpec font;
  std::vector<Band> titleBands, pageHeaders, details, pageFooters, summaries;
  // Printed at the top of a page above the rest of a detail band that runs
  // on from the page before ("No. 12 (continued)").
  std::vector<Band> continuations;
  std::vector<Group> groups;
  std::vector<Variable> variables;
};

}  // namespace reports
