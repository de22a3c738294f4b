// Importing objects from a CSV file: the plan (which column goes to which
// field, what each row becomes, what cannot be stored) and the screen
// "Import Objects from CSV" (importobjects), opened from the File menu.
//
// Each column is matched to a field of `object` by its heading: the field's
// name, its caption (the collection's label) or its default caption, without
// regard to case; the user may change the match. Rows become new objects,
// numbered as Add New numbers them (data/objectimport.h): all of them, or
// none. A row that cannot be stored as it is (a text longer than its field,
// an amount that is no number, characters the tables cannot hold) is shown
// with the reason and keeps the whole file from being imported until the
// file is mended. Cells saved with an apostrophe against formulas
// (search/csv.h) are read back without it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "data/objectimport.h"
#include "search/csv.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace lumivel::search {

// The fields an import can fill, in the order the screen offers them.
const std::vector<QString>& importableFields();

// The field each heading is matched to ("" for none); a field is given to
// the first column that names it.
QStringList matchColumns(const QStringList& headings);

struct ImportProblem {
  int row = 0;    // 1-based data row (the heading line not counted)
  int line = 0;   // line of the file it starts on
  QString column;  // the column's heading; "" for the row as a whole
  QString text;    // ""12abc" is not a number"
  bool blocking = true;  // false: a note (a picture file that is not there)
};

class ImportPlan {
 public:
  // Reads the file and matches its columns; a failure says why.
  xbase::Status load(const QString& path);
  // The same over a file read already; `folder` resolves relative picture names.
  void setFile(CsvFile file, const QString& folder);

  const CsvFile& file() const { return file_; }
  int rowCount() const { return int(file_.rows.size()); }
  const QStringList& mapping() const { return mapping_; }
  void setMapping(int column, const QString& field);

  // The fields of row `r` as the table will store them, problems appended
  // to `problems` (when given). False when the row has a blocking problem.
  bool convert(int r, std::vector<data::FieldValue>* out, std::vector<ImportProblem>* problems) const;
  // Every row's problems.
  std::vector<ImportProblem> check() const;
  // What row `r`'s cell of `column` is stored as, for the preview.
  QString shown(int r, int column) const;

  // Imports every row (all or nothing); check() must have found nothing blocking.
  [[nodiscard]] xbase::Status run(const data::ImportProgress& progress, data::ImportOutcome* out) const;

 private:
  // One cell: its value for the table, the text shown for it (`display`:
  // amounts formatted), or why it cannot be stored.
  bool cell(int r, int column, QString* text, QString* why, bool* note, xbase::Value* value, bool display) const;
  // The object table's definitions of the mapped fields, by column.
  void updateFields();
  CsvFile file_;
  QString folder_;
  QStringList mapping_;
  std::vector<std::optional<xbase::FieldDef>> defs_;
};

class ImportObjectsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ImportObjectsDialog(QWidget* parent = nullptr);

  // Reads `path` and shows its columns, preview and problems; false (told
  // in a message box) when it cannot be read.
  bool openFile(const QString& path);
  // Asks for a file through the interaction service.
  void chooseFile();
  // Imports; true when the objects were added.
  bool runImport();
  void cancelImport() { cancelled_ = true; }

  const ImportPlan& plan() const { return plan_; }
  QTableWidget* columns() const { return columns_; }
  QTableWidget* preview() const { return preview_; }
  QPlainTextEdit* problems() const { return problems_; }
  QPushButton* importButton() const { return import_; }
  QProgressBar* progress() const { return progress_; }
  // The field chosen for `column` through its list, as the user does.
  void chooseField(int column, const QString& field);

 protected:
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void fillColumns();

  ImportPlan plan_;
  bool loaded_ = false;
  bool running_ = false;
  bool cancelled_ = false;
  bool asked_ = false;
  QLabel* help_ = nullptr;
  QLabel* fileLabel_;
  QLabel* summary_;
  QTableWidget* columns_;
  QTableWidget* preview_;
  QLabel* problemsHeading_;
  QPlainTextEdit* problems_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  QPushButton* import_;
  QPushButton* close_;
};

// File menu "Export Objects to CSV...": every object of the open collection
// with every field an import reads, through the one CSV writer.
void exportObjects();

}  // namespace lumivel::search
