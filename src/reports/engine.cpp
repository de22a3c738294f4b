// Running definitions over rows: the band order, groups, variables, page
// breaks and chaining. Pages are painted as they fill and never kept.
//
// Order of events for one report:
//   1. title bands, then page header bands (also when continuing a chained
//      page), then for each row:
//   2.   if a group value changed: footers of the changed groups, innermost
//        first, evaluated over the previous row; their variables reset;
//   3.   headers of the changed groups, outermost first;
//   4.   variables accumulate the row; detail bands print;
//   5. after the last row: every group footer, then the summary bands.
// A new page prints the page footer of the page it ends and the page header
// of the page it starts; page variables reset when a page starts.

#include <QDate>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QSet>

#include <cmath>
#include <functional>

#include "definition.h"
#include "engine_p.h"
#include "reportexpr.h"
#include "bandlayout.h"

namespace reports {

int RowSource::fieldIndex(const QString& name) const {
  const QStringList names = fieldNames();
  for (int i = 0; i < names.size(); ++i)
    if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

namespace {

enum Space { RowField, Var, Builtin, RecordField, ContextVar, GlobalVar };
enum BuiltinId { PageNo, PageCount, RecNo };

constexpr double kMmPerInch = 25.4;

struct BoundGroup {
  std::unique_ptr<Expression> expr;
  std::vector<BoundBand> headers, footers;
  QVariant current;
  bool open = false;  // its header printed, its footer not yet
};

struct BoundVar {
  const Variable* var = nullptr;
  std::unique_ptr<Expression> expr;
  QVariant value;
  double sum = 0;
  qint64 count = 0;
};

}  // namespace

// ---- The print job: device, pages, chain state ------------------------------

class Run;

// Thrown to end a pass early, once the pages asked for are painted.
struct PassDone {};

class Job {
 public:
  Job(QPagedPaintDevice* device, QPainter* painter, ReportGlobals* globals, int pageCount,
      int fromPage = 0, int toPage = 0)
      : device_(device), painter_(painter), globals_(globals), pageCount_(pageCount),
        fromPage_(fromPage), toPage_(toPage) {}

  // Page numbering sections: a report that restarts its page numbers on a
  // fresh page begins a new one. A counting pass fills sectionPages; the
  // painting pass reads the counts it found for "Page N of M".
  std::vector<int> sectionCounts;  // from the counting pass
  std::vector<int> sectionPages{0};
  size_t section = 0;
  int sectionPageCount() const {
    return section < sectionCounts.size() ? sectionCounts[section] : pageCount_;
  }
  // The report whose page footer closes the open page: the one that opened it.
  Run* footerOwner = nullptr;
  // Stop the pass once the last page of the range is complete (the preview
  // draws one page at a time).
  bool stopAfterRange = false;
  // Orientation of every sheet started, when asked for (the preview sizes
  // its pages by them).
  std::vector<QPageLayout::Orientation>* sheetOrientations = nullptr;

  // Where the job stands, for a checkpoint: the open page, the page and
  // section counts, the report globals.
  struct State {
    double y = 0, bodyTop = 0, bodyBottom = 0;
    bool pageOpen = false;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    int pagesStarted = 0;
    size_t section = 0;
    std::vector<int> sectionPages;
    int footerOwner = -1;  // index of the run
    ReportGlobals globals;
  };
  State save() const {
    return {y, bodyTop, bodyBottom, pageOpen, orientation, pagesStarted_, section, sectionPages,
            indexOf(footerOwner), *globals_};
  }
  void load(const State& st) {
    y = st.y;
    bodyTop = st.bodyTop;
    bodyBottom = st.bodyBottom;
    pageOpen = st.pageOpen;
    orientation = st.orientation;
    pagesStarted_ = st.pagesStarted;
    section = st.section;
    sectionPages = st.sectionPages;
    footerOwner = st.footerOwner >= 0 ? runs[static_cast<size_t>(st.footerOwner)] : nullptr;
    *globals_ = st.globals;
    pagesPainted_ = 0;
    inRange_ = false;  // the sheet the checkpoint stands on comes before the pages asked for
  }
  int indexOf(const Run* r) const {
    for (size_t i = 0; i < runs.size(); ++i)
      if (runs[i] == r) return static_cast<int>(i);
    return -1;
  }
  // The reports of the job in order, and the one running.
  std::vector<Run*> runs;
  Run* current = nullptr;
  // Called as each sheet begins, with its number (a counting pass keeps a
  // checkpoint).
  std::function<void(int)> onSheet;

  QPagedPaintDevice* device() const { return device_; }
  // Null while the current sheet is not painted (a counting pass, or a page
  // outside the page range the user asked to print).
  QPainter* painter() const { return inRange_ ? painter_ : nullptr; }
  ReportGlobals& globals() { return *globals_; }
  int pageCount() const { return pageCount_; }
  int pagesStarted() const { return pagesStarted_; }

  bool pageOpen = false;
  double y = 0;           // device units from the paper's top edge
  double bodyTop = 0;     // below the page header
  double bodyBottom = 0;  // above the page footer
  // The sheet's orientation: a chained report continuing on it keeps it.
  QPageLayout::Orientation orientation = QPageLayout::Portrait;

  // Starts the next sheet (the device's first page needs no newPage()).
  void nextSheet(QPageLayout::Orientation orientation) {
    if (stopAfterRange && toPage_ > 0 && pagesStarted_ >= toPage_) throw PassDone{};
    if (onSheet) onSheet(pagesStarted_ + 1);
    ++pagesStarted_;
    // A pass resumed from a checkpoint begins again sheets already known.
    if (sheetOrientations && static_cast<size_t>(pagesStarted_) > sheetOrientations->size())
      sheetOrientations->push_back(orientation);
    this->orientation = orientation;
    inRange_ = (fromPage_ <= 0 || pagesStarted_ >= fromPage_) && (toPage_ <= 0 || pagesStarted_ <= toPage_);
    if (painter_ && inRange_) {
      if (device_->pageLayout().orientation() != orientation)
        device_->setPageOrientation(orientation);
      if (pagesPainted_ > 0) device_->newPage();
      ++pagesPainted_;
    }
  }

 private:
  QPagedPaintDevice* device_;
  QPainter* painter_;
  ReportGlobals* globals_;
  int pageCount_;
  int fromPage_, toPage_;  // 1-based, 0 = no limit
  int pagesStarted_ = 0;
  int pagesPainted_ = 0;
  bool inRange_ = true;
};

// ---- One report of the job ---------------------------------------------------

class Run : public NameScope {
 public:
  Run(const Definition& def, RowSource& source, const ReportContext& context,
      const QSet<QString>& chainGlobals)
      : def_(def), source_(source), context_(context), chainGlobals_(chainGlobals) {}

  // Compiles every expression against the source, variables and context.
  ReportStatus compile() {
    // Row fields.
    const QStringList fields = source_.fieldNames();
    for (int i = 0; i < fields.size(); ++i) fieldIndex_.insert(fields[i].toLower(), i);
    alias_ = source_.alias().toLower();
    // Context records, flattened.
    for (auto r = context_.records.constBegin(); r != context_.records.constEnd(); ++r) {
      const QVariantMap rec = r.value().toMap();
      for (auto f = rec.constBegin(); f != rec.constEnd(); ++f) {
        recordIndex_.insert(r.key().toLower() + QLatin1Char('.') + f.key().toLower(),
                            static_cast<int>(recordValues_.size()));
        recordValues_.push_back(f.value());
      }
    }
    for (auto v = context_.variables.constBegin(); v != context_.variables.constEnd(); ++v) {
      contextIndex_.insert(v.key().toLower(), static_cast<int>(contextValues_.size()));
      contextValues_.push_back(v.value());
    }
    for (const Variable& v : def_.variables) {
      varIndex_.insert(v.name, static_cast<int>(vars_.size()));
      BoundVar bv;
      bv.var = &v;
      vars_.push_back(std::move(bv));
    }
    for (BoundVar& bv : vars_)
      if (!bv.var->expr.empty())
        if (auto st = bind(bv.var->expr, &bv.expr); !st) return st;
    for (const Group& g : def_.groups) {
      BoundGroup bg;
      if (auto st = bind(g.expr, &bg.expr); !st) return st;
      if (auto st = bindBands(g.headers, &bg.headers); !st) return st;
      if (auto st = bindBands(g.footers, &bg.footers); !st) return st;
      groups_.push_back(std::move(bg));
    }
    if (auto st = bindBands(def_.titleBands, &titles_); !st) return st;
    if (auto st = bindBands(def_.pageHeaders, &pageHeaders_); !st) return st;
    if (auto st = bindBands(def_.details, &details_); !st) return st;
    if (auto st = bindBands(def_.pageFooters, &pageFooters_); !st) return st;
    if (auto st = bindBands(def_.summaries, &summaries_); !st) return st;
    if (auto st = bindBands(def_.continuations, &continuations_); !st) return st;
    return {};
  }

  bool usesPageCount() const { return usesPageCount_; }

  ReportStatus execute(Job& job, bool eject) {
    job_ = &job;
    try {
      run(eject);
    } catch (const xbase::Status& e) {
      return ReportStatus::at(e, def_.file, line_);
    }
    return {};
  }

  // Closes a page left open by this report (the last report of a chain that
  // was printed without eject).
  ReportStatus closeOpenPage(Job& job) {
    job_ = &job;
    try {
      if (job.pageOpen) closePage();
    } catch (const xbase::Status& e) {
      return ReportStatus::at(e, def_.file, line_);
    }
    return {};
  }

  // Prints this report's page footer to close the open page (a later report
  // of the chain filled it).
  void closePageFor(Job& job) {
    Job* mine = job_;
    job_ = &job;
    job.footerOwner = this;
    closePage();
    job_ = mine;
  }

  // NameScope
  bool resolve(const QString& name, NameRef* ref) const override {
    QString n = name;
    const qsizetype dot = n.indexOf(QLatin1Char('.'));
    if (dot > 0) {
      const QString alias = n.left(dot);
      if (alias == alias_) {
        n = n.mid(dot + 1);  // the row source's own alias
      } else {
        auto r = recordIndex_.constFind(n);
        if (r == recordIndex_.constEnd()) return false;
        *ref = {RecordField, *r};
        return true;
      }
    }
    if (auto f = fieldIndex_.constFind(n); f != fieldIndex_.constEnd()) {
      *ref = {RowField, *f};
      return true;
    }
    if (dot > 0) return false;
    if (auto v = varIndex_.constFind(n); v != varIndex_.constEnd()) {
      *ref = {Var, *v};
      return true;
    }
    if (n == QLatin1String("_pageno")) {
      *ref = {Builtin, PageNo};
      return true;
    }
    if (n == QLatin1String("_pagecount")) {
      usesPageCount_ = true;
      *ref = {Builtin, PageCount};
      return true;
    }
    if (n == QLatin1String("_recno")) {
      *ref = {Builtin, RecNo};
      return true;
    }
    if (auto c = contextIndex_.constFind(n); c != contextIndex_.constEnd()) {
      *ref = {ContextVar, *c};
      return true;
    }
    if (chainGlobals_.contains(n)) {
      globalNames_.push_back(n);
      *ref = {GlobalVar, static_cast<int>(globalNames_.size() - 1)};
      return true;
    }
    return false;
  }

  QVariant valueOf(const NameRef& ref) const override {
    switch (ref.space) {
      case RowField:
        return (*active_)[ref.index];
      case Var:
        return vars_[ref.index].value;
      case Builtin:
        if (ref.index == PageNo) return double(job_->globals().pageNo);
        if (ref.index == PageCount) return double(job_->sectionPageCount());
        return double(recno_);
      case RecordField:
        return recordValues_[ref.index];
      case ContextVar:
        return contextValues_[ref.index];
      case GlobalVar:
        return job_->globals().variables.value(globalNames_[ref.index]);
    }
    return {};
  }

 private:
  ReportStatus bind(const ExprText& text, std::unique_ptr<Expression>* out) {
    if (xbase::Status s = Expression::parse(text.text, out); !s.ok())
      return ReportStatus::error(xbase::Err::BadExpression, def_.file, text.line,
                                 QStringLiteral("bad expression: %1").arg(QString::fromStdString(s.message())), s.column());
    const xbase::Status s = (*out)->bind(*this);
    if (s.ok()) return {};
    const QString unknown = s.is(xbase::Err::FieldNotFound) ? (*out)->unknownName(*this) : QString();
    if (unknown.isEmpty()) return ReportStatus::at(s, def_.file, text.line);
    const qsizetype dot = unknown.indexOf(QLatin1Char('.'));
    QString why;
    if (dot > 0 && unknown.left(dot) != alias_ && !context_.records.contains(unknown.left(dot)) &&
        !hasRecord(unknown.left(dot)))
      why = QStringLiteral("unknown table or record \"%1\" in \"%2\"").arg(unknown.left(dot), unknown);
    else
      why = QStringLiteral("unknown field or variable \"%1\"").arg(unknown);
    return ReportStatus::error(xbase::Err::FieldNotFound, def_.file, text.line,
                               QStringLiteral("Variable '%1' is not found: %2").arg(unknown, why), s.column());
  }

  bool hasRecord(const QString& name) const {
    for (auto r = context_.records.constBegin(); r != context_.records.constEnd(); ++r)
      if (r.key().compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
  }

  ReportStatus bindBands(const std::vector<Band>& bands, std::vector<BoundBand>* out) {
    for (const Band& b : bands) {
      BoundBand bb;
      bb.band = &b;
      if (!b.when.empty())
        if (auto st = bind(b.when, &bb.when); !st) return st;
      for (const Element& e : b.elements) {
        BoundElement be;
        be.element = &e;
        be.font = makeFont(e.font);
        if (!e.expr.empty())
          if (auto st = bind(e.expr, &be.value); !st) return st;
        if (!e.when.empty())
          if (auto st = bind(e.when, &be.when); !st) return st;
        bb.elements.push_back(std::move(be));
      }
      out->push_back(std::move(bb));
    }
    return {};
  }

  // -- Geometry of the current page (device units)
  void measurePage() {
    QPagedPaintDevice* dev = job_->device();
    unit_ = dev->logicalDpiY() / kMmPerInch;
    const QPageLayout pl = dev->pageLayout();
    QSizeF paper = pl.pageSize().size(QPageSize::Millimeter);
    if (job_->orientation == QPageLayout::Landscape) paper.transpose();
    paperHeight_ = paper.height() * unit_;
    left_ = def_.marginLeft * unit_;
    bodyWidthMm_ = std::max(10.0, paper.width() - def_.marginLeft - def_.marginRight);
    layouter_ = std::make_unique<BandLayouter>(dev, unit_, bodyWidthMm_);
  }

  double footerHeight() {
    double h = 0;
    for (const BoundBand& b : pageFooters_) {
      if (b.when && !truthOf(evalWhen(b))) continue;
      h += layouter_->layout(b, &line_).height;
    }
    return h;
  }

  QVariant evalWhen(const BoundBand& b) {
    line_ = b.band->line;
    return b.when->evaluate();
  }

  void openPage(bool withHeader) {
    Job& job = *job_;
    job.nextSheet(def_.orientation);
    measurePage();
    ++job.globals().pageNo;
    job.sectionPages[job.section] = job.globals().pageNo;
    job.pageOpen = true;
    job.footerOwner = this;
    for (BoundVar& v : vars_)
      if (v.var->reset == VarReset::Page) resetVar(v);
    job.y = def_.marginTop * unit_;
    job.bodyBottom = paperHeight_ - def_.marginBottom * unit_ - footerHeight();
    if (withHeader) {
      printPageHeaders();
      repeatGroupHeaders();
    }
    job.bodyTop = job.y;
  }

  // Headers marked repeat of the groups still running, outermost first, at
  // the top of a page they continue on.
  void repeatGroupHeaders() {
    if (repeating_) return;
    repeating_ = true;
    for (BoundGroup& g : groups_) {
      if (!g.open) continue;
      for (const BoundBand& b : g.headers) {
        if (!b.band->repeat || (b.when && !truthOf(evalWhen(b)))) continue;
        LaidBand lb = layouter_->layout(b, &line_);
        const double h = std::min(lb.height, std::max(0.0, job_->bodyBottom - job_->y));
        BandLayouter::paint(job_->painter(), lb, 0, h, job_->y, left_);
        job_->y += h;
      }
    }
    repeating_ = false;
  }

  void printPageHeaders() { printAtTop(pageHeaders_); }

  // Bands printed whole at the top of a page (page headers, continuation
  // lines), cut to the room there is.
  void printAtTop(const std::vector<BoundBand>& bands) {
    for (const BoundBand& b : bands) {
      if (b.when && !truthOf(evalWhen(b))) continue;
      LaidBand lb = layouter_->layout(b, &line_);
      const double h = std::min(lb.height, std::max(0.0, job_->bodyBottom - job_->y));
      BandLayouter::paint(job_->painter(), lb, 0, h, job_->y, left_);
      job_->y += h;
    }
  }

  void closePage() {
    Job& job = *job_;
    if (job.footerOwner && job.footerOwner != this) {
      // A page shared by a chain keeps the footer of the report that began it.
      job.footerOwner->closePageFor(job);
      return;
    }
    double y = paperHeight_ - def_.marginBottom * unit_;
    std::vector<LaidBand> laid;
    double total = 0;
    for (const BoundBand& b : pageFooters_) {
      if (b.when && !truthOf(evalWhen(b))) continue;
      laid.push_back(layouter_->layout(b, &line_));
      total += laid.back().height;
    }
    y -= total;
    for (const LaidBand& lb : laid) {
      BandLayouter::paint(job.painter(), lb, 0, lb.height, y, left_);
      y += lb.height;
    }
    job.pageOpen = false;
  }

  // A row whose detail bands move to the next page before any of them
  // printed belongs to the next page: the footer of the page it leaves
  // shows every variable as it was before the row.
  void newPage() {
    const bool carry = rowPending_ && !pageBefore_.empty();
    if (carry) swapWithRowBefore();
    closePage();
    if (carry) swapWithRowBefore();
    openPage(true);
    if (carry) accumulate(true);
  }

  void swapWithRowBefore() {
    size_t k = 0;
    for (BoundVar& v : vars_) {
      std::swap(v.value, pageBefore_[k].value);
      std::swap(v.sum, pageBefore_[k].sum);
      std::swap(v.count, pageBefore_[k].count);
      ++k;
    }
  }

  struct Saved {
    QVariant value;
    double sum = 0;
    qint64 count = 0;
  };

  // Takes over a page left open by the previous report of the chain.
  void continuePage() {
    Job& job = *job_;
    measurePage();
    // The page keeps the footer of the report that began it, whose room
    // stays reserved; only this report's own pages carry its footer.
    job.bodyTop = def_.marginTop * unit_;
    if (job.y > job.bodyBottom) newPage();
  }

  // `keepWith`: room the band wants below it on the same page (a group
  // header is not left alone at the foot of a page without its first row).
  void printBand(const BoundBand& b, double keepWith = 0) {
    if (b.when && !truthOf(evalWhen(b))) return;
    Job& job = *job_;
    if (b.band->newPage && job.y > job.bodyTop + 0.5) newPage();
    LaidBand lb = layouter_->layout(b, &line_);
    if (lb.height <= 0) return;
    if (keepWith > 0 && lb.height + keepWith > job.bodyBottom - job.y + 0.5 &&
        lb.height + keepWith <= job.bodyBottom - job.bodyTop && job.y > job.bodyTop + 0.5) {
      newPage();
      lb = layouter_->layout(b, &line_);
    }
    if (lb.height <= job.bodyBottom - job.y + 0.5) {
      BandLayouter::paint(job.painter(), lb, 0, lb.height, job.y, left_);
      job.y += lb.height;
      rowPending_ = false;
      return;
    }
    const double fullBody = job.bodyBottom - job.bodyTop;
    // A band that fits on a page of its own moves there whole; a longer one
    // starts here when a useful part fits, and runs on over the next pages.
    if (lb.height <= fullBody || job.bodyBottom - job.y < fullBody / 4) {
      if (job.y > job.bodyTop + 0.5) {
        newPage();
        lb = layouter_->layout(b, &line_);  // page numbers may be printed in it
      }
    }
    double from = 0;
    // The rest of a detail band on a new page goes below a line saying
    // whose it is.
    auto turnPage = [&] {
      newPage();
      if (from > 0 && b.band->kind == BandKind::Detail) printAtTop(continuations_);
    };
    for (int guard = 0; guard < 100000; ++guard) {
      const double room = job.bodyBottom - job.y;
      if (room < unit_) {
        // No room on this page at all (a page header filling the page):
        // try one fresh page, and give up on the band rather than loop.
        if (job.y <= job.bodyTop + 0.5) break;
        turnPage();
        continue;
      }
      const double cut = from + room >= lb.height ? lb.height
                                                  : BandLayouter::findBreak(lb, from, from + room);
      BandLayouter::paint(job.painter(), lb, from, cut, job.y, left_);
      rowPending_ = false;
      job.y += cut - from;
      from = cut;
      // What is left may be only the band's spacing and rules: a page for
      // that alone would print empty.
      if (from >= lb.height - 0.5 || !BandLayouter::printsBelow(lb, from)) break;
      turnPage();
    }
  }



  void printBands(const std::vector<BoundBand>& bands, double keepWith = 0) {
    for (const BoundBand& b : bands) printBand(b, keepWith);
  }

  // The nominal height of the first detail band, kept with group headers.
  double firstDetailHeight() const {
    return details_.empty() ? 0 : details_.front().band->height * unit_;
  }

  // -- Variables
  void resetVar(BoundVar& v) {
    const Variable& d = *v.var;
    v.sum = 0;
    v.count = 0;
    v.value = (d.kind == VarKind::Sum || d.kind == VarKind::Count || d.kind == VarKind::Avg)
                  ? QVariant(0.0)
                  : QVariant();
  }

  // Takes the current row into the variables (only the page variables with
  // pageOnly, for a row carried over to a new page).
  void accumulate(bool pageOnly = false) {
    if (!pageOnly) {
      pageBefore_.clear();
      for (const BoundVar& v : vars_) pageBefore_.push_back({v.value, v.sum, v.count});
    }
    for (BoundVar& v : vars_) {
      const Variable& d = *v.var;
      if (pageOnly && d.reset != VarReset::Page) continue;
      line_ = d.line;
      QVariant x = v.expr ? v.expr->evaluate() : QVariant();
      switch (d.kind) {
        case VarKind::Count:
          if (!v.expr || !x.isNull()) ++v.count;
          v.value = double(v.count);
          break;
        case VarKind::Sum:
          v.sum += numberOf(x);
          v.value = v.sum;
          break;
        case VarKind::Avg:
          v.sum += numberOf(x);
          ++v.count;
          v.value = v.sum / double(v.count);
          break;
        case VarKind::Min:
        case VarKind::Max: {
          if (x.isNull()) break;
          if (v.value.isNull()) {
            v.value = x;
          } else {
            const bool less = QVariant::compare(x, v.value) == QPartialOrdering::Less;
            if ((d.kind == VarKind::Min) == less && QVariant::compare(x, v.value) != QPartialOrdering::Equivalent)
              v.value = x;
          }
          break;
        }
        case VarKind::First:
          if (v.count++ == 0) v.value = x;
          break;
        case VarKind::Last:
        case VarKind::Calc:
          v.value = x;
          break;
      }
    }
  }

  // -- The run
 public:
  // The run's state where a row begins (or where the rows begin or end),
  // with the job's: enough to lay the report out again from there. The rows
  // themselves are read again from the source.
  struct Mark {
    enum Phase { Start, Row, End } phase = Start;
    std::vector<Saved> vars;
    std::vector<QVariant> groupValues;
    std::vector<char> groupOpen;
    qint64 recno = 0;     // rows begun
    qint64 rowsRead = 0;  // rows the source returned
    bool first = true;
    std::int64_t curMark = -1, prevMark = -1;
    Job::State job;
  };

  Mark markNow(Mark::Phase phase) const {
    Mark m;
    m.phase = phase;
    for (const BoundVar& v : vars_) m.vars.push_back({v.value, v.sum, v.count});
    for (const BoundGroup& g : groups_) {
      m.groupValues.push_back(g.current);
      m.groupOpen.push_back(g.open);
    }
    m.recno = recno_;
    m.rowsRead = rowsRead_;
    m.first = first_;
    m.curMark = curMark_;
    m.prevMark = prevMark_;
    m.job = job_->save();
    return m;
  }
  // The state at the start of the row being laid out (a counting pass
  // keeps it for each sheet that row begins).
  const Mark& rowStart() const { return rowStart_; }

  // Runs the report from a mark a counting pass kept.
  ReportStatus executeFrom(Job& job, bool eject, const Mark& from) {
    job_ = &job;
    try {
      if (from.phase == Mark::Start) {
        job.load(from.job);
        if (!source_.rewind()) throw xbase::Status(xbase::Err::IOError, "the data cannot be read a second time");
        run(eject);
      } else {
        loadMark(from, true);
        if (from.phase == Mark::Row) rows();
        finish(eject);
      }
    } catch (const xbase::Status& e) {
      return ReportStatus::at(e, def_.file, line_);
    }
    return {};
  }

  // Puts a report that ended before the mark's run into its end state, so
  // that a page it began is closed with its footer.
  void loadFinal(Job& job, const Mark& end) {
    job_ = &job;
    loadMark(end, false);
  }
  const Mark& finalMark() const { return final_; }

 private:
  void loadMark(const Mark& m, bool withJob) {
    if (withJob) job_->load(m.job);
    for (size_t k = 0; k < vars_.size() && k < m.vars.size(); ++k) {
      vars_[k].value = m.vars[k].value;
      vars_[k].sum = m.vars[k].sum;
      vars_[k].count = m.vars[k].count;
    }
    for (size_t g = 0; g < groups_.size() && g < m.groupValues.size(); ++g) {
      groups_[g].current = m.groupValues[g];
      groups_[g].open = m.groupOpen[g];
    }
    recno_ = m.recno;
    first_ = m.first;
    rowA_.assign(static_cast<size_t>(source_.fieldNames().size()), QVariant());
    rowB_.assign(rowA_.size(), QVariant());
    cur_ = &rowA_;
    prev_ = &rowB_;
    // The row before (the one group footers read) and the current row.
    const bool atRow = m.phase == Mark::Row;
    const qint64 prevNo = atRow ? m.rowsRead - 1 : m.rowsRead;
    if (prevNo > 0) seekRow(prevNo, m.prevMark, prev_);
    if (atRow) seekRow(m.rowsRead, m.curMark, cur_);
    rowsRead_ = m.rowsRead;
    haveRow_ = atRow;
    curMark_ = m.curMark;
    prevMark_ = m.prevMark;
    active_ = atRow ? cur_ : prev_;
    measurePage();
  }

  // Makes row `n` (1-based) current and reads it into `row`.
  void seekRow(qint64 n, std::int64_t mark, std::vector<QVariant>* row) {
    bool ok = mark >= 0 && source_.restore(mark);
    if (!ok) {
      ok = source_.rewind();
      for (qint64 k = 0; ok && k < n; ++k) ok = source_.next();
    }
    if (!ok) throw xbase::Status(xbase::Err::IOError, "the data cannot be read a second time");
    readRow(row);
  }

  bool nextRow() {
    if (!source_.next()) return false;
    ++rowsRead_;
    return true;
  }

  void run(bool eject) {
    Job& job = *job_;
    if (recording()) rowStart_ = markNow(Mark::Start);
    for (BoundVar& v : vars_) {
      resetVar(v);
      if (v.var->global && job.globals().variables.contains(v.var->name)) {
        v.value = job.globals().variables.value(v.var->name);
        v.sum = numberOf(v.value.typeId() == QMetaType::Double ? v.value : QVariant());
        v.count = static_cast<qint64>(v.sum);
      }
    }
    // The rows are members: a page this report began may be closed by a
    // later report of the chain, and its footer still reads the last row.
    rowA_.assign(static_cast<size_t>(source_.fieldNames().size()), QVariant());
    rowB_.assign(rowA_.size(), QVariant());
    cur_ = &rowA_;
    prev_ = &rowB_;
    active_ = cur_;
    recno_ = 0;
    rowsRead_ = 0;
    first_ = true;

    const bool fresh = !job.pageOpen;
    if (fresh && def_.restartPageNumbers && job.globals().pageNo > 0) {
      job.globals().pageNo = 0;
      job.sectionPages.push_back(0);
      ++job.section;
    }
    // Before the first row the fields read blank; titles and page headers
    // that print a field of the first row read it from the row itself.
    haveRow_ = nextRow();
    if (haveRow_) readCurrent();
    if (fresh) openPage(false);
    else continuePage();
    const double beforeTitle = job.y;
    printBands(titles_);
    const bool titled = job.y > beforeTitle + 0.5;
    // On a page a report before it began, the report goes on below that
    // report's last band: its page header waits for the next page.
    if (fresh) {
      printPageHeaders();
      // A page with a title on it is no fresh page for a band that asks
      // for one (a cover), and its whole body counts when a band is
      // measured against a page.
      job.bodyTop = titled ? beforeTitle : job.y;
    }
    rows();
    finish(eject);
  }

  void readCurrent() {
    readRow(cur_);
    curMark_ = source_.mark();
  }

  bool recording() const { return static_cast<bool>(job_->onSheet); }

  void rows() {
    while (haveRow_) {
      if (recording()) rowStart_ = markNow(Mark::Row);
      ++recno_;
      active_ = cur_;
      size_t changed = groups_.size();
      std::vector<QVariant> values(groups_.size());
      for (size_t g = 0; g < groups_.size(); ++g) {
        line_ = def_.groups[g].line;
        values[g] = groups_[g].expr->evaluate();
        if (changed == groups_.size() && (first_ || !sameValue(values[g], groups_[g].current)))
          changed = g;
      }
      if (!first_ && changed < groups_.size()) {
        active_ = prev_;
        for (size_t g = groups_.size(); g-- > changed;) {
          groups_[g].open = false;
          printBands(groups_[g].footers);
        }
        active_ = cur_;
      }
      if (changed < groups_.size()) {
        for (BoundVar& v : vars_)
          if (v.var->reset == VarReset::Group && v.var->group >= static_cast<int>(changed))
            resetVar(v);
        for (size_t g = changed; g < groups_.size(); ++g) {
          groups_[g].current = values[g];
          printBands(groups_[g].headers, firstDetailHeight());
          groups_[g].open = true;
        }
      }
      accumulate();
      rowPending_ = true;
      printBands(details_);
      rowPending_ = false;
      first_ = false;
      std::swap(cur_, prev_);
      prevMark_ = curMark_;
      haveRow_ = nextRow();
      if (haveRow_) readCurrent();
    }
  }

  void finish(bool eject) {
    Job& job = *job_;
    active_ = prev_;
    if (recording()) rowStart_ = markNow(Mark::End);
    if (!first_)
      for (size_t g = groups_.size(); g-- > 0;) {
        groups_[g].open = false;
        printBands(groups_[g].footers);
      }
    printBands(summaries_);

    for (const BoundVar& v : vars_)
      if (v.var->global) job.globals().variables.insert(v.var->name, v.value);
    if (recording()) {
      final_ = markNow(Mark::End);
      // The footer of a page this report began reads its last row.
      final_.vars.clear();
      for (const BoundVar& v : vars_) final_.vars.push_back({v.value, v.sum, v.count});
    }
    if (eject && job.pageOpen) closePage();
  }

  void readRow(std::vector<QVariant>* row) {
    for (size_t i = 0; i < row->size(); ++i) (*row)[i] = source_.value(static_cast<int>(i));
  }

  static bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
      QString x = a.toString(), y = b.toString();
      while (x.endsWith(QLatin1Char(' '))) x.chop(1);
      while (y.endsWith(QLatin1Char(' '))) y.chop(1);
      return x == y;
    }
    return a == b;
  }

  const Definition& def_;
  RowSource& source_;
  const ReportContext& context_;
  const QSet<QString>& chainGlobals_;

  QString alias_;
  QHash<QString, int> fieldIndex_, recordIndex_, contextIndex_, varIndex_;
  std::vector<QVariant> recordValues_, contextValues_;
  mutable std::vector<QString> globalNames_;
  mutable bool usesPageCount_ = false;

  std::vector<BoundVar> vars_;
  std::vector<BoundGroup> groups_;
  std::vector<BoundBand> titles_, pageHeaders_, details_, pageFooters_, summaries_, continuations_;

  Job* job_ = nullptr;
  std::unique_ptr<BandLayouter> layouter_;
  double unit_ = 1, paperHeight_ = 0, left_ = 0, bodyWidthMm_ = 180;
  const std::vector<QVariant>* active_ = nullptr;
  bool rowPending_ = false;      // the current row's detail has not printed yet
  // Where the rows stand: the current and the previous row (swapped as
  // the rows advance) and their marks in the source.
  std::vector<QVariant>* cur_ = nullptr;
  std::vector<QVariant>* prev_ = nullptr;
  bool haveRow_ = false, first_ = true;
  qint64 rowsRead_ = 0;
  std::int64_t curMark_ = -1, prevMark_ = -1;
  Mark rowStart_, final_;
  bool repeating_ = false;
  std::vector<QVariant> rowA_, rowB_;
  std::vector<Saved> pageBefore_;  // every variable before the current row
  int line_ = 0;
  qint64 recno_ = 0;
};

// ---- Jobs -------------------------------------------------------------------

// Where a sheet's layout begins: the report of the chain, its state at the
// start of the row the sheet began in, and the end states of the reports
// before it.
struct Checkpoint {
  size_t run = 0;
  Run::Mark mark;
  std::vector<Run::Mark> finals;
};

namespace {

QSet<QString> globalNamesOf(const std::vector<ReportRun>& runs, const ReportGlobals& g) {
  QSet<QString> names;
  for (auto it = g.variables.constBegin(); it != g.variables.constEnd(); ++it) names.insert(it.key());
  for (const ReportRun& r : runs)
    if (r.definition)
      for (const Variable& v : r.definition->variables)
        if (v.global) names.insert(v.name);
  return names;
}

ReportStatus checkRuns(const std::vector<ReportRun>& runs) {
  if (runs.empty()) return ReportStatus::error(xbase::Err::InvalidArgument, {}, 0, QStringLiteral("no report to print"));
  for (const ReportRun& r : runs) {
    if (!r.definition) return ReportStatus::error(xbase::Err::InvalidArgument, {}, 0, QStringLiteral("a report definition is missing"));
    if (!r.source)
      return ReportStatus::error(xbase::Err::InvalidArgument, r.definition->file, 0, QStringLiteral("the report has no data to run over"));
  }
  return {};
}

// One pass over every run. With painter == nullptr nothing is painted: the
// pass only counts pages (for definitions that print "Page N of M").
// `checkpoints`: a counting pass keeps one for every sheet. `from`: the pass
// starts at a checkpoint instead of at the first row.
ReportStatus pass(const std::vector<ReportRun>& runs, QPagedPaintDevice* device, QPainter* painter,
                  const ReportContext& context, ReportGlobals* globals, int pageCount,
                  int fromPage = 0, int toPage = 0, const std::vector<int>* sectionCounts = nullptr,
                  std::vector<int>* sectionsOut = nullptr, bool stopAfterRange = false,
                  std::vector<QPageLayout::Orientation>* sheets = nullptr,
                  std::vector<std::shared_ptr<const Checkpoint>>* checkpoints = nullptr,
                  const Checkpoint* from = nullptr, bool* stoppedEarly = nullptr) {
  if (stoppedEarly) *stoppedEarly = false;
  const QSet<QString> chainGlobals = globalNamesOf(runs, *globals);
  Job job(device, painter, globals, pageCount, fromPage, toPage);
  if (sectionCounts) job.sectionCounts = *sectionCounts;
  job.stopAfterRange = stopAfterRange;
  job.sheetOrientations = sheets;
  // Every report of the chain stays until the end: the one that began the
  // last page prints its footer.
  std::vector<std::unique_ptr<Run>> done;
  for (const ReportRun& r : runs) {
    auto run = std::make_unique<Run>(*r.definition, *r.source, context, chainGlobals);
    if (auto st = run->compile(); !st) return st;
    job.runs.push_back(run.get());
    done.push_back(std::move(run));
  }
  // The end states of the reports before the one running (a resumed pass
  // starts with those of the reports before its checkpoint).
  std::vector<Run::Mark> finals = from ? from->finals : std::vector<Run::Mark>{};
  if (checkpoints)
    job.onSheet = [&](int sheet) {
      if (static_cast<size_t>(sheet) <= checkpoints->size()) return;
      auto cp = std::make_shared<Checkpoint>();
      cp->run = static_cast<size_t>(job.indexOf(job.current));
      cp->mark = job.current->rowStart();
      cp->finals = finals;
      checkpoints->push_back(std::move(cp));
    };
  try {
    const size_t first = from ? from->run : 0;
    for (size_t i = 0; i < first && i < from->finals.size(); ++i) done[i]->loadFinal(job, from->finals[i]);
    for (size_t i = first; i < runs.size(); ++i) {
      job.current = done[i].get();
      const ReportStatus st = from && i == first ? done[i]->executeFrom(job, runs[i].eject, from->mark)
                                                 : done[i]->execute(job, runs[i].eject);
      if (!st) return st;
      if (checkpoints) finals.push_back(done[i]->finalMark());
    }
    if (job.pageOpen && !done.empty())
      if (auto st = done.back()->closeOpenPage(job); !st) return st;
  } catch (const PassDone&) {
    if (stoppedEarly) *stoppedEarly = true;
    return {};  // the pages asked for are complete
  }
  if (sectionsOut) *sectionsOut = job.sectionPages;
  return {};
}

}  // namespace

ReportStatus checkDefinition(const Definition& definition, const RowSource& source,
                             const ReportContext& context) {
  const QSet<QString> none;
  Run run(definition, const_cast<RowSource&>(source), context, none);
  return run.compile();
}

ReportStatus compileRuns(const std::vector<ReportRun>& runs, const ReportContext& context,
                         const ReportGlobals& globals, bool* usesPageCount) {
  if (auto st = checkRuns(runs); !st) return st;
  // A report may read the globals an earlier report of the chain declares.
  const QSet<QString> chainGlobals = globalNamesOf(runs, globals);
  bool pageCount = false;
  for (const ReportRun& r : runs) {
    Run probe(*r.definition, *r.source, context, chainGlobals);
    if (auto st = probe.compile(); !st) return st;
    pageCount = pageCount || probe.usesPageCount();
  }
  if (usesPageCount) *usesPageCount = pageCount;
  return {};
}

ReportStatus paintRuns(const std::vector<ReportRun>& runs, QPagedPaintDevice* device,
                       QPainter* painter, const ReportContext& context, ReportGlobals* globals) {
  ReportGlobals own;
  ReportGlobals* g = globals ? globals : &own;
  // Pages are counted in a dry pass only when a definition prints the count.
  bool usesPageCount = false;
  if (auto st = compileRuns(runs, context, *g, &usesPageCount); !st) return st;
  int pageCount = 0;
  std::vector<int> sections;
  if (usesPageCount) {
    ReportGlobals dry = *g;
    if (auto st = pass(runs, device, nullptr, context, &dry, 0, 0, 0, nullptr, &sections); !st) return st;
    pageCount = dry.pageNo;
    for (const ReportRun& r : runs)
      if (!r.source->rewind())
        return ReportStatus::error(xbase::Err::IOError, r.definition->file, 0,
                                   QStringLiteral("the data cannot be read a second time for the page count"));
  }
  // A printer set to a page range paints only those pages; the others are
  // laid out all the same, so numbers and totals stay what they would be.
  int fromPage = 0, toPage = 0;
  if (auto* printer = dynamic_cast<QPrinter*>(device); printer && printer->printRange() == QPrinter::PageRange) {
    fromPage = printer->fromPage();
    toPage = printer->toPage();
  }
  return pass(runs, device, painter, context, g, pageCount, fromPage, toPage, &sections);
}

ReportStatus countPages(const std::vector<ReportRun>& runs, QPagedPaintDevice* device,
                        const ReportContext& context, const ReportGlobals& start, PageSummary* out) {
  *out = PageSummary{};
  if (auto st = compileRuns(runs, context, start, nullptr); !st) return st;
  ReportGlobals dry = start;
  if (auto st = pass(runs, device, nullptr, context, &dry, 0, 0, 0, nullptr, &out->sections, false,
                     &out->orientations, &out->checkpoints);
      !st)
    return st;
  out->lastPageNo = dry.pageNo;
  out->complete = true;
  for (const ReportRun& r : runs)
    if (!r.source->rewind())
      return ReportStatus::error(xbase::Err::IOError, r.definition->file, 0, QStringLiteral("the data cannot be read a second time"));
  return {};
}

ReportStatus layOutMore(const std::vector<ReportRun>& runs, QPagedPaintDevice* device,
                        const ReportContext& context, const ReportGlobals& start, PageSummary* summary,
                        int sheets) {
  if (summary->complete) return {};
  if (summary->checkpoints.empty()) {
    *summary = PageSummary{};
    if (auto st = compileRuns(runs, context, start, nullptr); !st) return st;
  }
  ReportGlobals g = start;
  const Checkpoint* from = summary->checkpoints.empty() ? nullptr : summary->checkpoints.back().get();
  const int until = summary->sheets() + std::max(1, sheets);
  // The pass stops as the sheet after `until` would begin; one that ends
  // first has laid the whole job out.
  bool stopped = true;
  std::vector<int> sections;
  ReportStatus st = pass(runs, device, nullptr, context, &g, 0, 0, until, nullptr, &sections, true,
                         &summary->orientations, &summary->checkpoints, from, &stopped);
  for (const ReportRun& r : runs) r.source->rewind();
  if (!st) return st;
  if (!stopped) {
    summary->complete = true;
    summary->lastPageNo = g.pageNo;
    summary->sections = std::move(sections);
  }
  return {};
}

ReportStatus paintPage(const std::vector<ReportRun>& runs, QPagedPaintDevice* device, QPainter* painter,
                       const ReportContext& context, const ReportGlobals& start, const PageSummary& count,
                       int page) {
  ReportGlobals g = start;
  // From the checkpoint of the sheet: only the row it began in is laid out
  // again, not every page before it.
  const Checkpoint* from = page >= 1 && static_cast<size_t>(page) <= count.checkpoints.size()
                               ? count.checkpoints[static_cast<size_t>(page - 1)].get()
                               : nullptr;
  ReportStatus st = pass(runs, device, painter, context, &g, count.lastPageNo, page, page, &count.sections,
                         nullptr, true, nullptr, nullptr, from);
  for (const ReportRun& r : runs) r.source->rewind();
  return st;
}

namespace {

void setUpDevice(QPagedPaintDevice* device, const Definition& first) {
  QPageLayout layout = device->pageLayout();
  layout.setOrientation(first.orientation);
  layout.setMargins(QMarginsF(0, 0, 0, 0));
  layout.setMinimumMargins(QMarginsF(0, 0, 0, 0));
  device->setPageLayout(layout);
}

}  // namespace

ReportStatus renderToDevice(const std::vector<ReportRun>& runs, QPagedPaintDevice* device,
                            const ReportContext& context, ReportGlobals* globals) {
  if (auto st = checkRuns(runs); !st) return st;
  setUpDevice(device, *runs.front().definition);
  QPainter painter;
  if (!painter.begin(device))
    return ReportStatus::error(xbase::Err::PrinterNotReady, runs.front().definition->file, 0, QStringLiteral("the printer cannot be used"));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  ReportStatus st = paintRuns(runs, device, &painter, context, globals);
  painter.end();
  return st;
}

ReportStatus renderToPdf(const std::vector<ReportRun>& runs, const QString& pdfPath,
                         const ReportContext& context, ReportGlobals* globals) {
  if (auto st = checkRuns(runs); !st) return st;
  QSaveFile file(pdfPath);
  if (!file.open(QIODevice::WriteOnly))
    return ReportStatus::error(xbase::Err::WriteError, pdfPath, 0, QStringLiteral("the PDF file cannot be written: %1").arg(file.errorString()));
  ReportStatus st;
  {
    QPdfWriter writer(&file);
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("Lumivel"));
    writer.setTitle(runs.front().definition->title);
    writer.setPageSize(context.pageSize);
    st = renderToDevice(runs, &writer, context, globals);
  }
  if (!st) {
    file.cancelWriting();
    return st;
  }
  if (!file.commit())
    return ReportStatus::error(xbase::Err::WriteError, pdfPath, 0, QStringLiteral("the PDF file cannot be written: %1").arg(file.errorString()));
  return {};
}

ReportStatus renderToPdf(const QString& definition, RowSource& source, const QString& pdfPath,
                         const ReportContext& context) {
  std::shared_ptr<const Definition> def;
  if (auto st = loadDefinition(definition, context.definitionsDir, &def); !st) return st;
  return renderToPdf({ReportRun{def, &source, true}}, pdfPath, context);
}

}  // namespace reports
