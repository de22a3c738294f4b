/*
 * Imports the rows of a CSV file as new objects, and exports the object table to CSV. An
 * ImportPlan holds the parsed file and the field each column goes to, and ImportPlan::cell is the
 * one conversion behind the check, the preview and the import. The dialog loads a plan, lets the
 * user change the mapping and calls refresh after each change, which checks every row again and
 * decides whether Import can be pressed. The run then feeds convert, row by row, to
 * data::importObjects. The progress callback processes events while that goes on, so the dialog
 * keeps a running flag that refresh and reject consult.
 */
#include "search/csvimport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "data/captions.h"
#include "data/collection.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/screentitle.h"
#include "platform/statusmessages.h"
#include "search/gridmodel.h"
#include "search/objectsearch.h"

namespace lumivel::search {

namespace {

constexpr int kHelpContext = 4750;
constexpr int kPreviewRows = 20;
// Limits only the lines listed on the screen; problems beyond it still count and still block the
// import.
constexpr int kProblemsShown = 500;
constexpr double kLargestAmount = 999999999.99;  // what the screens accept
const QString kProgram = QStringLiteral("importobjects");

// simplified() also turns line breaks and runs of blanks into single spaces, so a heading wrapped
// over two lines in a spreadsheet still matches its caption.
QString normalised(const QString& heading) {
  return heading.simplified().toLower();
}

// Null means either that the object table is not open or that it lacks the field. The pointer
// leads into the table's own field list, which is why updateFields keeps a copy instead.
const xbase::FieldDef* fieldDef(const QString& field) {
  xbase::Table* t = data::area("object");
  const int i = t ? t->fieldIndex(field.toStdString()) : -1;
  return i < 0 ? nullptr : &t->fields()[std::size_t(i)];
}

bool isPicture(const QString& field) {
  return field == QLatin1String("image1") || field == QLatin1String("image2") || field == QLatin1String("image3");
}

// An amount as a spreadsheet may write it: "1234.5", "$1,234.50", "-12",
// "1.234,50" in a semicolon file (where the comma is the decimal sign).
bool parseAmount(QString text, QChar separator, double* out, QString* why) {
  text.remove(QLatin1Char(' ')).remove(QChar(0xA0)).remove(QLatin1Char('$'));
  const bool decimalComma = separator == QLatin1Char(';');
  // Grouping signs go before the decimal comma becomes a point, or that point would be removed
  // with them. In a semicolon file "1.234,50" becomes "1234,50" and then "1234.50".
  text.remove(decimalComma ? QLatin1Char('.') : QLatin1Char(','));
  if (decimalComma) text.replace(QLatin1Char(','), QLatin1Char('.'));
  static const QRegularExpression shape(QStringLiteral("^-?\\d+(\\.\\d*)?$"));
  if (!shape.match(text).hasMatch()) {
    *why = QStringLiteral("is not a number");
    return false;
  }
  const qsizetype point = text.indexOf(QLatin1Char('.'));
  // Decimals are counted in the text, not in the value, so "1.250" is refused although it equals
  // 1.25.
  if (point >= 0 && text.size() - point - 1 > 2) {
    *why = QStringLiteral("has more than two decimals");
    return false;
  }
  const double v = text.toDouble();
  if (std::fabs(v) > kLargestAmount) {
    *why = QStringLiteral("is larger than 999,999,999.99");
    return false;
  }
  *out = v;
  return true;
}

}  // namespace

// The order matters beyond this list: matchColumns tries the fields in it, and the choice lists
// and the export columns follow it.
const std::vector<QString>& importableFields() {
  static const std::vector<QString> f = [] {
    std::vector<QString> v;
    for (const char* n : {"id_own", "category", "subcat", "location", "value", "cost", "descriptio", "type",
                          "material", "measure", "inscript", "features", "title", "subject", "date", "maker",
                          "condition", "provenance", "origin", "flex1", "flex2", "flex3", "flex4", "flex5",
                          "flex6", "flex7", "flex8", "image1", "image2", "image3", "image1c", "image2c",
                          "image3c", "video"})
      v.push_back(QString::fromLatin1(n));
    return v;
  }();
  return f;
}

// Gives one entry for each heading, empty where nothing matches, so that an index into the result
// is also a column index of the file.
QStringList matchColumns(const QStringList& headings) {
  QStringList out;
  QStringList taken;
  for (const QString& h : headings) {
    const QString n = normalised(h);
    QString match;
    for (const QString& f : importableFields()) {
      // A field goes to the first heading that matches it. A second column headed the same finds
      // it taken and stays unmatched unless another field answers to that heading.
      if (taken.contains(f)) continue;
      const std::string name = f.toStdString();
      // The browse grids head the flex fields "Flex1" .. "Flex8".
      const QString grid = f.startsWith(QLatin1String("flex")) ? f : QString();
      // The heading may be the field's name, the caption the collection uses or the default
      // caption, so a file still matches after a caption was changed. The names in the list are
      // lower case already and need no normalising.
      if (n == f || n == normalised(data::objectFieldCaption(name)) ||
          n == normalised(data::objectFieldDefaultCaption(name)) || (!grid.isEmpty() && n == grid)) {
        match = f;
        break;
      }
    }
    if (!match.isEmpty()) taken << match;
    out << match;
  }
  return out;
}

// ---- The plan ---------------------------------------------------------------------

xbase::Status ImportPlan::load(const QString& path) {
  CsvFile f;
  // The file is read into a local first, so a failed load leaves the plan as it was.
  if (xbase::Status s = readCsv(path, &f); !s.ok()) return s;
  // The absolute folder is kept because cell looks there for pictures named relative to the file.
  setFile(std::move(f), QFileInfo(path).absolutePath());
  return {};
}

void ImportPlan::setFile(CsvFile file, const QString& folder) {
  file_ = std::move(file);
  folder_ = folder;
  mapping_ = matchColumns(file_.headings);
  updateFields();
}

// Keeps defs_ in step with mapping_, entry by entry, and has to run after each change to it. The
// copies spare cell a table look-up for each value; an entry is empty both for a column not
// imported and for a field the table lacks.
void ImportPlan::updateFields() {
  defs_.clear();
  for (const QString& f : mapping_) {
    const xbase::FieldDef* d = f.isEmpty() ? nullptr : fieldDef(f);
    defs_.push_back(d ? std::optional<xbase::FieldDef>(*d) : std::nullopt);
  }
}

void ImportPlan::setMapping(int column, const QString& field) {
  if (column < 0 || column >= mapping_.size()) return;
  // A field goes to one column only.
  if (!field.isEmpty())
    for (QString& m : mapping_)
      if (m == field) m.clear();
  // Set after the loop, which would otherwise clear it again when the column already had this
  // field.
  mapping_[column] = field;
  updateFields();
}

// Converts one cell to the value to be stored. False means the cell blocks the import and why
// holds the reason; true with note set means it can be stored but why holds a remark. The value is
// to be used only after true. The text is changed on the way, and display affects only the text of
// amounts.
bool ImportPlan::cell(int r, int c, QString* text, QString* why, bool* note, xbase::Value* value,
                      bool display) const {
  *note = false;
  why->clear();
  // Expects a valid column index. A row shorter than the heading line is allowed, since value(c)
  // gives an empty text for the cells it lacks.
  const QString& field = mapping_[c];
  const QStringList& row = file_.rows[std::size_t(r)];
  *text = csvUnprotect(row.value(c));
  const xbase::FieldDef* def = std::size_t(c) < defs_.size() && defs_[std::size_t(c)] ? &*defs_[std::size_t(c)] : nullptr;
  if (!def) {
    *why = QStringLiteral("the collection has no field %1").arg(field);
    return false;
  }
  // An empty amount is stored as zero. The amount is rounded to whole cents before it is scaled,
  // which absorbs binary error: 0.29 * 100 is slightly below 29, llround gives 29, and the value
  // becomes 2900. Outside display the text is set to "0" merely to be non-empty, so that convert
  // does not drop the field.
  if (def->type == xbase::FieldType::Currency) {
    double amount = 0;
    if (!text->trimmed().isEmpty() && !parseAmount(*text, file_.separator, &amount, why)) {
      *why = QStringLiteral("\"%1\" %2").arg(*text, *why);
      return false;
    }
    *value = xbase::Currency{std::llround(amount * 100.0) * 100};  // whole cents, as typed
    *text = display ? moneyText(amount) : QStringLiteral("0");
    return true;
  }
  // Trailing spaces are dropped before the length is measured, so a text padded beyond the field's
  // width still fits when its content does.
  if (def->type == xbase::FieldType::Character) {
    while (text->endsWith(QLatin1Char(' '))) text->chop(1);
    if (text->size() > def->length) {
      *why = QStringLiteral("%1 characters, the field holds %2").arg(text->size()).arg(def->length);
      return false;
    }
  }
  if (isPicture(field) && !text->trimmed().isEmpty()) {
    // A picture named relative to the file is linked by its full path.
    QString path = text->trimmed();
    const QFileInfo named(path);
    // The path is completed only when the file exists beside the CSV file: "../pics/a.jpg" from
    // the folder "C:/data" becomes "C:/pics/a.jpg". Otherwise the name stays as given, and a
    // missing file leads to a note, not to a refusal.
    if (named.isRelative() && QFileInfo::exists(QDir(folder_).filePath(path)))
      path = QDir::cleanPath(QDir(folder_).absoluteFilePath(path));
    if (!QFileInfo::exists(path)) {
      *note = true;
      *why = QStringLiteral("the picture file %1 is not there; it is linked as named").arg(path);
    }
    *text = path;
  }
  // One conversion to the tables' code page, which also tells what it
  // cannot hold (plain ASCII needs no look-up).
  bool ascii = true;
  for (const QChar ch : *text)
    if (ch.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  // Everything that is not Currency gets a text value here, whatever the field's type.
  std::string bytes = ascii ? text->toLatin1().toStdString() : data::toTableText(*text);
  // The text is converted and read back; a difference shows that a character was lost. The note is
  // reset because the picture step may have set it, and this cell is now refused outright.
  if (!ascii && data::fromTableText(bytes) != *text) {
    *note = false;
    *why = QStringLiteral("holds characters the tables cannot store: %1").arg(data::unstorableCharacters(*text));
    return false;
  }
  *value = xbase::Value(std::move(bytes));
  return true;
}

// Converts one row, given by its zero-based index. The check passes no output and collects
// problems; the run passes an output and no problem list. It goes on after a bad cell so that one
// pass finds the problems of all mapped columns. After false the output may hold part of the row.
bool ImportPlan::convert(int r, std::vector<data::FieldValue>* out, std::vector<ImportProblem>* problems) const {
  const QStringList& row = file_.rows[std::size_t(r)];
  const int line = file_.lines[std::size_t(r)];
  bool ok = true;
  auto problem = [&](const QString& column, const QString& text, bool blocking) {
    if (blocking) ok = false;
    // Rows are numbered from 1 without the heading, while the line is where the row starts in the
    // file; blank lines and line breaks inside quotes make the two drift apart.
    if (problems) problems->push_back({r + 1, line, column, text, blocking});
  };
  // Cells beyond the headings are kept only when empty.
  for (int c = int(file_.headings.size()); c < row.size(); ++c)
    if (!row[c].trimmed().isEmpty()) {
      problem({}, QStringLiteral("%1 fields where the heading line has %2").arg(row.size()).arg(file_.headings.size()),
              true);
      // One message covers all surplus cells, since it gives the field count of the whole row.
      // With 5 headings and 7 fields, only the cells at index 5 and 6 are looked at.
      break;
    }
  QString text, why;
  bool note = false;
  xbase::Value value;
  for (int c = 0; c < mapping_.size(); ++c) {
    // A column that is not imported is not checked either, so a bad value in it blocks nothing.
    if (mapping_[c].isEmpty()) continue;
    if (!cell(r, c, &text, &why, &note, &value, false)) {
      problem(file_.headings.value(c), why, true);
      continue;
    }
    if (note) problem(file_.headings.value(c), why, false);
    // Empty texts are left out of the output instead of being passed on as empty values.
    if (out && !text.isEmpty()) out->push_back({mapping_[c].toStdString(), value});
  }
  return ok;
}

// Goes through the whole file, not just the previewed rows. The problems come out in ascending row
// order, which refresh relies on when it counts rows.
std::vector<ImportProblem> ImportPlan::check() const {
  std::vector<ImportProblem> problems;
  for (int r = 0; r < rowCount(); ++r) (void)convert(r, nullptr, &problems);
  return problems;
}

QString ImportPlan::shown(int r, int c) const {
  QString text, why;
  bool note = false;
  xbase::Value value;
  // A cell that cannot be converted is shown as it was read, so the user sees the value the
  // problem list complains about.
  if (!cell(r, c, &text, &why, &note, &value, true)) return csvUnprotect(file_.rows[std::size_t(r)].value(c));
  return text;
}

// Converts the rows again instead of reusing results of check. A row that cannot be stored comes
// back only as false, without its reasons, so check has to be consulted beforehand.
xbase::Status ImportPlan::run(const data::ImportProgress& progress, data::ImportOutcome* out) const {
  return data::importObjects(
      file_.rows.size(), [this](std::size_t i, std::vector<data::FieldValue>* fields) {
        return convert(int(i), fields, nullptr);
      },
      progress, out);
}

// ---- The screen -------------------------------------------------------------------

ImportObjectsDialog::ImportObjectsDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                    Qt::WindowMaximizeButtonHint) {
  setObjectName(kProgram);
  setModal(true);
  setWindowTitle(QStringLiteral("Import Objects from CSV"));
  setHelpContext(this, kHelpContext);
  auto* v = new QVBoxLayout(this);
  addScreenTitle(this, v, QStringLiteral("Import Objects from CSV"));

  auto* fileRow = new QHBoxLayout;
  fileLabel_ = new QLabel(QStringLiteral("No file chosen yet."), this);
  fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* choose = new QPushButton(QStringLiteral("Choose File..."), this);
  choose->setAutoDefault(false);
  fileRow->addWidget(new QLabel(QStringLiteral("File:"), this));
  fileRow->addWidget(fileLabel_, 1);
  fileRow->addWidget(choose);
  v->addLayout(fileRow);
  summary_ = new QLabel(this);
  v->addWidget(summary_);

  auto* split = new QSplitter(Qt::Horizontal, this);
  auto* left = new QWidget(split);
  auto* lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  lv->addWidget(new QLabel(QStringLiteral("<b>Columns of the file and the fields they go to</b>"), left));
  columns_ = new QTableWidget(0, 3, left);
  columns_->setHorizontalHeaderLabels({QStringLiteral("Column"), QStringLiteral("Imported into"),
                                       QStringLiteral("First value")});
  columns_->verticalHeader()->hide();
  columns_->horizontalHeader()->setStretchLastSection(true);
  columns_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  columns_->setSelectionMode(QAbstractItemView::NoSelection);
  lv->addWidget(columns_, 1);
  auto* right = new QWidget(split);
  auto* rv = new QVBoxLayout(right);
  rv->setContentsMargins(0, 0, 0, 0);
  rv->addWidget(new QLabel(QStringLiteral("<b>The first rows as they will be stored</b>"), right));
  preview_ = new QTableWidget(0, 0, right);
  preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preview_->setWordWrap(false);
  preview_->verticalHeader()->setDefaultSectionSize(preview_->fontMetrics().height() + 8);
  rv->addWidget(preview_, 1);
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  v->addWidget(split, 3);

  problemsHeading_ = new QLabel(this);
  v->addWidget(problemsHeading_);
  problems_ = new QPlainTextEdit(this);
  problems_->setReadOnly(true);
  problems_->setMaximumHeight(problems_->fontMetrics().lineSpacing() * 7 + 12);
  v->addWidget(problems_, 1);

  auto* bar = new QHBoxLayout;
  auto* help = makeHelpLink(QStringLiteral("What can be imported?"), this, this);
  progress_ = new QProgressBar(this);
  progress_->setFormat(QStringLiteral("Importing... %v of %m"));
  progress_->hide();
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->hide();
  import_ = new QPushButton(QStringLiteral("Import"), this);
  import_->setEnabled(false);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
  // one of them, even Import.
  for (QPushButton* b : {cancel_, import_, close_}) b->setAutoDefault(false);
  bar->addWidget(help);
  bar->addWidget(progress_, 1);
  bar->addWidget(cancel_);
  bar->addStretch();
  bar->addWidget(import_);
  bar->addWidget(close_);
  v->addLayout(bar);
  // Kept so that eventFilter can recognise clicks on the link.
  help_ = help;

  connect(choose, &QPushButton::clicked, this, &ImportObjectsDialog::chooseFile);
  connect(import_, &QPushButton::clicked, this, [this] { runImport(); });
  connect(cancel_, &QPushButton::clicked, this, &ImportObjectsDialog::cancelImport);
  connect(close_, &QPushButton::clicked, this, &ImportObjectsDialog::accept);
  resize(1150, 680);
  if (QScreen* s = QGuiApplication::primaryScreen()) centreOnScreen(this, s);
  // Must come last, since it writes to nearly all the widgets made above. With no file loaded it
  // shows the prompt and keeps Import disabled.
  refresh();
}

void ImportObjectsDialog::chooseFile() {
  FileRequest request;
  request.mode = FileMode::Open;
  request.title = QStringLiteral("Import Objects from CSV");
  request.startFolder = knownFolder(KnownFolder::Documents);
  request.filters = {QStringLiteral("CSV files (*.csv *.txt)"), QStringLiteral("All files (*)")};
  const QString path = interaction().chooseFile(request);
  if (!path.isEmpty()) openFile(path);
}

bool ImportObjectsDialog::openFile(const QString& path) {
  // Loaded into a separate plan, so that a file that cannot be read leaves the earlier plan and
  // what the screen shows in place.
  ImportPlan plan;
  if (const xbase::Status s = plan.load(path); !s.ok()) {
    interaction().messageBox(QStringLiteral("The file %1 cannot be imported: %2").arg(QDir::toNativeSeparators(path), messageOf(s)),
                             MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
    return false;
  }
  plan_ = std::move(plan);
  loaded_ = true;
  fileLabel_->setText(QDir::toNativeSeparators(path));
  // The choice lists have to exist before refresh, which goes through the rows of this table to
  // set them.
  fillColumns();
  refresh();
  return true;
}

void ImportObjectsDialog::fillColumns() {
  const CsvFile& f = plan_.file();
  columns_->setRowCount(int(f.headings.size()));
  for (int c = 0; c < f.headings.size(); ++c) {
    columns_->setItem(c, 0, new QTableWidgetItem(f.headings[c]));
    auto* list = new QComboBox(columns_);
    list->addItem(QStringLiteral("(not imported)"), QString());
    for (const QString& field : importableFields())
      list->addItem(data::objectFieldCaption(field.toStdString()), field);
    // findData gives -1 for a field not in the list; the lower bound of 0 then selects "(not
    // imported)".
    list->setCurrentIndex(std::max(0, list->findData(plan_.mapping().value(c))));
    // activated fires for a choice by the user and not for setCurrentIndex, so refresh can set the
    // lists without calling itself again.
    connect(list, &QComboBox::activated, this, [this, c, list] {
      plan_.setMapping(c, list->currentData().toString());
      refresh();
    });
    columns_->setCellWidget(c, 1, list);
    columns_->setItem(c, 2, new QTableWidgetItem(f.rows.empty() ? QString() : csvUnprotect(f.rows[0].value(c))));
  }
  columns_->resizeColumnToContents(0);
  columns_->setColumnWidth(1, std::max(columns_->columnWidth(1), fontMetrics().horizontalAdvance(QLatin1Char('M')) * 13));
}

// Does in code what a user's pick does. setCurrentIndex alone would change only the list, so the
// signal is emitted by hand to update the plan and the screen. A field not in the list ends as
// "(not imported)".
void ImportObjectsDialog::chooseField(int column, const QString& field) {
  auto* list = qobject_cast<QComboBox*>(columns_->cellWidget(column, 1));
  if (!list) return;
  list->setCurrentIndex(std::max(0, list->findData(field)));
  emit list->activated(list->currentIndex());
}

// Brings the screen in line with the plan and the dialog's flags. It has to run after each change
// to the mapping, the loaded file or the running flag.
void ImportObjectsDialog::refresh() {
  const CsvFile& f = plan_.file();
  // The lists show the mapping as the plan holds it (a field taken by
  // another column leaves the one that had it).
  for (int c = 0; c < columns_->rowCount(); ++c)
    if (auto* list = qobject_cast<QComboBox*>(columns_->cellWidget(c, 1)))
      list->setCurrentIndex(std::max(0, list->findData(plan_.mapping().value(c))));
  // Holds the file's column index for each preview column: with columns 0 and 3 imported, preview
  // column 1 shows file column 3.
  std::vector<int> mapped;
  for (int c = 0; c < plan_.mapping().size(); ++c)
    if (!plan_.mapping()[c].isEmpty()) mapped.push_back(c);

  const std::vector<ImportProblem> problems = loaded_ ? plan_.check() : std::vector<ImportProblem>{};
  std::vector<bool> badRow(std::size_t(std::max(0, plan_.rowCount())), false);
  int blocking = 0, rowsWithProblems = 0, last = 0;
  QStringList lines;
  for (const ImportProblem& p : problems) {
    if (p.blocking) {
      ++blocking;
      // Counts rows, not problems. Since problems of one row follow each other, comparing with the
      // last row is enough: blocking problems in rows 2, 2 and 5 give three problems and two rows.
      // Zero is a fitting start because row numbers begin at 1.
      if (p.row != last) ++rowsWithProblems;
      last = p.row;
      badRow[std::size_t(p.row - 1)] = true;
    }
    // Only the listing stops at the limit. With 620 problems the text shows 500 and then "... and
    // 120 more", while the counts and the row marks still cover all of them.
    if (lines.size() < kProblemsShown)
      lines << (p.blocking ? QString() : QStringLiteral("Note: ")) +
                   QStringLiteral("Row %1 (line %2)").arg(p.row).arg(p.line) +
                   (p.column.isEmpty() ? QStringLiteral(": ") : QStringLiteral(", ") + p.column + QStringLiteral(": ")) +
                   p.text;
  }
  if (int(problems.size()) > kProblemsShown)
    lines << QStringLiteral("... and %1 more").arg(problems.size() - kProblemsShown);
  problems_->setPlainText(lines.join(QLatin1Char('\n')));
  if (!loaded_) problemsHeading_->setText(QString());
  else if (blocking > 0)
    problemsHeading_->setText(QStringLiteral("<span style='color:#b00020'><b>%1 of %2 rows cannot be stored as they are.</b> "
                                             "Nothing is imported until the file is mended.</span>")
                                  .arg(rowsWithProblems)
                                  .arg(plan_.rowCount()));
  else if (mapped.empty())
    problemsHeading_->setText(QStringLiteral("<b>No column goes to a field yet.</b>"));
  else
    problemsHeading_->setText(QStringLiteral("<b>Every row can be stored.</b>"));

  if (loaded_) {
    summary_->setText(QStringLiteral("%1, %2-separated, %L3 rows; %4 of %5 columns are imported. "
                                     "New objects are numbered as Add New numbers them.")
                          .arg(f.encoding == CsvEncoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1252"),
                               f.separator == QLatin1Char(',')   ? QStringLiteral("comma")
                               : f.separator == QLatin1Char(';') ? QStringLiteral("semicolon")
                                                                 : QStringLiteral("tab"))
                          .arg(plan_.rowCount())
                          .arg(mapped.size())
                          .arg(f.headings.size()));
  } else {
    summary_->setText(QStringLiteral("Choose a CSV file whose first line holds the column headings."));
  }

  const int rows = std::min(plan_.rowCount(), kPreviewRows);
  preview_->clear();
  preview_->setColumnCount(int(mapped.size()));
  preview_->setRowCount(rows);
  QStringList heads;
  for (int c : mapped) heads << data::objectFieldCaption(plan_.mapping()[c].toStdString());
  preview_->setHorizontalHeaderLabels(heads);
  for (int r = 0; r < rows; ++r) {
    for (int i = 0; i < int(mapped.size()); ++i) {
      QString text = plan_.shown(r, mapped[std::size_t(i)]);
      // CR LF is replaced first, so that it leaves one space and no stray carriage return. This
      // and the cut to 200 characters affect the preview only.
      text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
      auto* item = new QTableWidgetItem(text.left(200));
      const QString field = plan_.mapping()[mapped[std::size_t(i)]];
      if (field == QLatin1String("value") || field == QLatin1String("cost"))
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Only blocking problems colour a row; a row with nothing but notes can still be imported.
      if (badRow[std::size_t(r)]) item->setBackground(QColor(0xfd, 0xe2, 0xe2));
      preview_->setItem(r, i, item);
    }
  }
  // Measured on the most negative amount allowed, so that any accepted amount fits without being
  // cut.
  const int amountWidth = preview_->fontMetrics().horizontalAdvance(moneyText(-kLargestAmount)) + 16;
  for (int i = 0; i < preview_->columnCount(); ++i) {
    const QString field = plan_.mapping()[mapped[std::size_t(i)]];
    // Amounts whole, up to the largest the fields take; texts up to a width.
    const bool amount = field == QLatin1String("value") || field == QLatin1String("cost");
    // A text column follows its heading between 90 and 260 pixels: a hint of 40 gives 90, one of
    // 400 gives 260.
    preview_->setColumnWidth(i, amount ? std::max(amountWidth, preview_->horizontalHeader()->sectionSizeHint(i))
                                       : std::min(260, std::max(90, preview_->horizontalHeader()->sectionSizeHint(i))));
  }
  // A file with headings but no rows, or with no column mapped, has no problems to report and yet
  // nothing to import, so both are tested besides the blocking count.
  import_->setEnabled(loaded_ && !running_ && blocking == 0 && !mapped.empty() && plan_.rowCount() > 0);
}

bool ImportObjectsDialog::runImport() {
  // The button's state stands for all the conditions refresh tested, so a call from code cannot
  // start a run that a click could not.
  if (!import_->isEnabled()) return false;
  running_ = true;
  cancelled_ = false;
  // Events are processed during the run, so the controls that would close the screen or change the
  // mapping under it are switched off first.
  import_->setEnabled(false);
  close_->setEnabled(false);
  columns_->setEnabled(false);
  progress_->setRange(0, plan_.rowCount());
  progress_->setValue(0);
  progress_->show();
  cancel_->show();
  // Limits repainting and event handling to about ten times a second, since doing both for each
  // row would slow a large import. The last row is let through regardless, so the bar ends full.
  QElapsedTimer shown;
  shown.start();
  data::ImportOutcome outcome;
  const xbase::Status s = plan_.run(
      [&](std::size_t done, std::size_t) {
        // The bar and the Cancel button stay alive a few times a second.
        if (shown.elapsed() > 100 || done == std::size_t(plan_.rowCount())) {
          progress_->setValue(int(done));
          QCoreApplication::processEvents();
          shown.restart();
        }
        // Read after the events were processed, so a cancel that arrives there takes effect in
        // this same call. Returning false asks the import to stop.
        return !cancelled_;
      },
      &outcome);
  // Cleared before refresh, which would otherwise keep Import disabled.
  running_ = false;
  progress_->hide();
  cancel_->hide();
  close_->setEnabled(true);
  columns_->setEnabled(true);
  refresh();
  if (!s.ok()) {
    interaction().messageBox(
        QStringLiteral("The objects could not be imported: %1\n\nNothing was added to the collection.")
            .arg(QString::fromStdString(s.message())),
        MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
    return false;
  }
  // A cancelled run can get here with a good status, so it is tested separately; otherwise it
  // would be announced as a success.
  if (outcome.cancelled) {
    showStatus(QStringLiteral("The import was cancelled; nothing was added."), 3);
    return false;
  }
  runProcedure(QStringLiteral("objectrefreshpages"));
  // The last number is derived from the first: 3 objects starting at 101 are announced as 101 to
  // 103.
  interaction().messageBox(QStringLiteral("%L1 objects were added, numbered %L2 to %L3.")
                               .arg(qulonglong(outcome.added))
                               .arg(qint64(outcome.firstObjno))
                               .arg(qint64(outcome.firstObjno) + qint64(outcome.added) - 1),
                           MsgIcon::Information, MsgButtons::Ok, windowTitle());
  return true;
}

// Opens the help when the mouse button is released over the link and returns true, so the link
// does not handle the event as well.
bool ImportObjectsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == help_ && event->type() == QEvent::MouseButtonRelease) {
    openHelp(kHelpContext);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void ImportObjectsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Opened from the menu, the screen asks for its file at once.
  if (!asked_ && !loaded_) QTimer::singleShot(0, this, [this] {
      asked_ = true;
      chooseFile();
    });
  // Set on the first showing, whether or not a file was loaded before, so later showings do not
  // ask again. The zero timer above delays the file dialog until control is back in the event loop
  // and this showing is finished.
  asked_ = true;
}

// Escape arrives here. During a run it only asks for a cancel and leaves the dialog open, because
// runImport is still at work further up the call stack and uses its widgets afterwards.
void ImportObjectsDialog::reject() {
  if (running_) {
    cancelImport();
    return;
  }
  QDialog::reject();
}

// ---- Export -------------------------------------------------------------------------

void exportObjects() {
  xbase::Table* t = data::area("object");
  if (!t) return;
  using K = Column::Kind;
  std::vector<Column> columns{{QStringLiteral("Object ID"), QStringLiteral("id"), K::Number, 0, false, {}}};
  // Using the same field list and captions as matchColumns lets the headings match again on
  // import. A field the table lacks still gets a column, as text.
  for (const QString& f : importableFields()) {
    const xbase::FieldDef* def = fieldDef(f);
    columns.push_back({data::objectFieldCaption(f.toStdString()), f,
                       def && def->type == xbase::FieldType::Currency ? K::Money : K::Text, 0, false, {}});
  }
  GridModel model(std::move(columns), std::make_unique<OrderedRows>(t));
  // The result is not needed, since saveModelAsCsv tells the user about a failure itself.
  saveModelAsCsv(model, globals().global + QStringLiteral(".csv"));
}

}  // namespace lumivel::search
