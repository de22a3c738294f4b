#include "objects/objectform.h"

#include <QApplication>
#include <climits>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include "data/captions.h"
#include "data/collection.h"
#include "errors/errhand.h"
#include "objects/descriptivefields.h"
#include "objects/fields.h"
#include "objects/largeredit.h"
#include "objects/objectlistmodel.h"
#include "objects/objectops.h"
#include "objects/images/object_record.h"
#include "objects/objecttables.h"
#include "platform/focus.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/statusmessages.h"
#include "objects/valuation_page.h"

#include "objects/images/object_images.h"
#define LUMIVEL_PAGE1_PICTURE 1
#include "objects/images/object_images_page.h"
#define LUMIVEL_PAGE3_IMAGES 1

namespace lumivel::objects {

namespace {

// One topic serves both the window's help context and the help link in the side bar.
constexpr int kHelpTopic = 1000;
const QString kProgram = QStringLiteral("object");

// A memo of the current object; one that cannot be read is reported and
// shows empty (the box stays unchanged in the file).
QString memoOf(const xbase::Table* t, const char* field) {
  QString text;
  reportIfFailed(data::memoText(t, field, &text),
                 QStringLiteral("MODIFY MEMO %1").arg(QLatin1String(field)), kProgram, 0);
  return text;
}

// A static inside the function is built on first use, so the order in which source files are
// initialised does not matter. The list owns nothing: a form adds itself at the end of its
// constructor and leaves in its destructor.
QList<ObjectForm*>& formList() {
  static QList<ObjectForm*> forms;
  return forms;
}

// What a command needs before it can be offered.
struct Target {
  // None stands for a command that needs no screen or procedure; targetAvailable lets it through.
  enum Kind { None, Screen, Procedure } kind = None;
  const char* name = "";
};

const char* kTargetProperty = "lumivelTarget";

// The target is kept on the widget as one string, so that {Screen, "gridform1"} becomes
// "S:gridform1" and {Procedure, "find1"} becomes "P:find1". Without a target the string is empty.
void setTarget(QWidget* w, Target t) {
  w->setProperty(kTargetProperty, QString::fromUtf8(t.kind == Target::Screen ? "S:" : t.kind == Target::Procedure ? "P:" : "") + QString::fromUtf8(t.name));
}

// Looks the name up again on each call instead of remembering the answer, so a button follows what
// is registered at the time of the last updateButtons. mid(2) cuts off the two characters of the
// prefix.
bool targetAvailable(const QWidget* w) {
  const QString t = w->property(kTargetProperty).toString();
  if (t.startsWith(QLatin1String("S:"))) return hasScreen(t.mid(2));
  if (t.startsWith(QLatin1String("P:"))) return hasProcedure(t.mid(2));
  return true;
}

// Aligned to the bottom because the box belonging to the caption sits in the grid row right below
// it.
QLabel* captionBox(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  return l;
}

// The text is escaped since the label reads it as HTML. The "#" only makes it a link that emits
// linkActivated; the caller decides what opens.
QLabel* linkLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(QStringLiteral("<a href=\"#\" style=\"color:#1a4fa0;\">%1</a>").arg(text.toHtmlEscaped()), parent);
  l->setCursor(Qt::PointingHandCursor);
  l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  l->setWordWrap(true);
  return l;
}

QTableView* makeList(ObjectListModel* model, QWidget* parent) {
  auto* v = new QTableView(parent);
  v->setModel(model);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always shown, so the stretched last column keeps its width whether or not the objects fill the
  // list.
  v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  v->setWordWrap(false);
  v->setShowGrid(true);
  v->verticalHeader()->hide();
  // Fixed row heights and column widths: the view then asks only for the
  // rows it shows, never for every row to measure them.
  v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 6);
  v->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  v->horizontalHeader()->resizeSection(0, 90);
  v->horizontalHeader()->setStretchLastSection(true);
  v->horizontalHeader()->setHighlightSections(false);
  // A click on a heading does nothing here: the rows follow the order of the table, not a sort of
  // the view.
  v->horizontalHeader()->setSectionsClickable(false);
  return v;
}

}  // namespace

// ---- Construction

ObjectForm::ObjectForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmObject"));
  // Closing the window deletes the form, so a pointer to it must not be used after closeWindow;
  // openForms gives the ones that still exist.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Object Information for collection ") + globals().global);
  installFocusColours();
  setHelpContext(this, kHelpTopic);

  // Both preferences have to be read before the pages are built, since they decide which number
  // box, which object list and whether the subcategory box is shown. An open form keeps working
  // with these values.
  ownNumbering_ = preference("use_number");
  useSub_ = preference("use_sub");
  data::select("object");
  // The order is set before goFirst, because "first" means first in the active order of the table.
  keepOrder();
  loadPicturePaths();
  goFirst();
  // Opened by a screen that hands an object over (`_sn`): that one is current.
  if (globals()._sn != 0) {
    goSerial(globals()._sn);
    // Zero means that no object was handed over. Without this reset the next form opened would
    // jump to the same object again.
    globals()._sn = 0;
    // The picture paths belong to the current record, so they are read again after the jump.
    loadPicturePaths();
  }

  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("pgfObject"));
  // This page has to stay at index 0: addNew, edit and save switch to it by that index, and
  // focusInEvent tests for it before it gives a control the focus.
  pages_->addTab(buildPage1(), QStringLiteral("Object Information"));
  pages_->addTab(buildPage2(), QStringLiteral("Additional Information"));
  pages_->addTab(buildPage3(), QStringLiteral("Object &Images"));
  valuationPage_ = new ValuationPage;
  // A change on the value history page is read back into the controls, so the amounts on the first
  // page follow it.
  connect(valuationPage_, &ValuationPage::valueChanged, this, [this] { loadRecord(); });
  pages_->addTab(valuationPage_, QStringLiteral("&Value History"));
  // Connected only after the tabs are in. The first tab added to an empty QTabWidget becomes
  // current and emits this signal, and objectrefreshpages would then run before the other pages
  // and the command bar exist.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int) {
    commitPending();
    objectrefreshpages();
  });

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(6, 6, 6, 6);
  v->addWidget(pages_, 1);
  v->addWidget(buildCommandBar());

  installHotKeys();
  // Needs all pages and the command bar, because it links their widgets into one chain.
  setTabOrders();
  // The lists are filled before the record is loaded: loadRecord selects an entry by its text and
  // would find nothing in an empty box.
  loadLists();
  setEditState(false);
  objectrefreshpages();

  // Key presses go to the control with the focus and not to the form, so the Alt keys are caught
  // with a filter on the whole application. eventFilter must therefore sort out events of foreign
  // widgets itself.
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
    if (!now || !isAncestorOf(now)) return;
    // Back from another screen (the category setup of F3, say): its new
    // entries belong in the lists.
    if (!before || !isAncestorOf(before)) {
      // Written first, because loadLists and loadRecord below replace what the controls hold.
      commitPending();
      // The numbering preference may have reordered the table meanwhile;
      // the form keeps the order of the numbers it shows.
      if (keepOrder()) {
        modelAuto_->reload();
        modelOwn_->reload();
        currentRow_ = -1;
        showCurrentRow();
      }
      loadLists();
      loadRecord();
    }
    // The form works on `object`: whichever table another screen selected,
    // coming back to the form makes `object` current again.
    data::select("object");
    if (!now->statusTip().isEmpty()) {
      // Qt shows status tips for the mouse only. This sends the tip of the control that has just
      // got the focus; the event passes up through the parents to the main window's status bar.
      QStatusTipEvent tip(now->statusTip());
      QApplication::sendEvent(now, &tip);
    }
  });
  formList().append(this);
  // The size for a form that stands alone. In the main window placeInScreenArea starts from the
  // same 1180 by 690 and cuts it down to the room there is.
  resize(1180, 690);
}

ObjectForm::~ObjectForm() {
  formList().removeAll(this);
  qApp->removeEventFilter(this);
  // What the box with the focus holds is written now, while the form is
  // whole, and from here on no box or focus change calls back into it:
  // QWidget's destructor closes the window, and the focus leaving a box then
  // would run the form's handlers on what is left of the form.
  if (editState_) commitPending();
  disconnect(qApp, nullptr, this, nullptr);
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
  // Closed from outside (collection operations close every screen) while an
  // object was being edited: its changes are flushed and its lock released,
  // as Save would.
  if (editState_) saveObjects();
  // A new object whose Save failed and that holds nothing typed stays no
  // empty numbered object.
  if (editState_ && saveFailed_ && newObject_ && objectIsBlank(newObject_)) dropBlankObject(newObject_);
}

QList<ObjectForm*> ObjectForm::openForms() { return formList(); }

// Returns true only when the order had to be set anew, which tells the caller that the rows of
// both lists and `currentRow_` no longer hold. A missing table, the right order or a remembered
// grid order gives false.
bool ObjectForm::keepOrder() {
  xbase::Table* t = objectTable();
  if (!t || QString::fromStdString(t->order()).compare(QLatin1String(data::objectOrderTag(ownNumbering_)),
                                                       Qt::CaseInsensitive) == 0)
    return false;
  // An order a browse grid's heading chose stays for the form's paging.
  if (!gridOrder_.isEmpty() && QString::fromStdString(t->order()).compare(gridOrder_, Qt::CaseInsensitive) == 0)
    return false;
  reportIfFailed(data::orderObjects(ownNumbering_),
                 QStringLiteral("SET ORDER TO TAG ") + QLatin1String(data::objectOrderTag(ownNumbering_)),
                 kProgram, __LINE__);
  return true;
}

// Creates the box and its caption and enters both under the field name, in `edits_` and
// `captions_`. loadRecord and commitPending go through `edits_`, so a field added here is loaded
// and saved without further code. The caller only places the two widgets in its grid.
DescriptiveEdit* ObjectForm::addDescriptive(const DescriptiveField& f, QWidget* page) {
  auto* e = new DescriptiveEdit(f, page);
  const QString name = QString::fromUtf8(f.field);
  edits_.insert(name, e);
  auto* caption = captionBox(data::fieldCaption(f.label, data::CaptionForm::BeforeField), page);
  caption->setObjectName(QStringLiteral("lbl_") + name);
  caption->setBuddy(e);
  captions_.insert(name, caption);
  connect(e, &DescriptiveEdit::left, this, [this](DescriptiveEdit* d) { writeDescriptive(d); });
  connect(e, &DescriptiveEdit::largerEditRequested, this, [this](DescriptiveEdit* d) { largerEdit(d); });
  connect(e, &DescriptiveEdit::spellCheckRequested, this, [this](DescriptiveEdit* d) { spellCheck(d); });
  connect(e, &DescriptiveEdit::editInformationRequested, this,
          [this](DescriptiveEdit* d) { editInformation(d); });
  return e;
}

QWidget* ObjectForm::buildPage1() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("page1"));
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(8, 8, 8, 8);
  outer->setSpacing(12);

  // -- Left: number, lists, amounts, then the descriptive fields.
  auto* left = new QVBoxLayout;
  left->setSpacing(6);
  auto* top = new QGridLayout;
  top->setHorizontalSpacing(8);
  top->setVerticalSpacing(4);

  auto* idLabel = new QLabel(QStringLiteral("Object ID:"), page);
  id_ = new QLineEdit(page);
  id_->setObjectName(QStringLiteral("txtId"));
  id_->setReadOnly(true);
  // The automatic number is for reading only, so neither Tab nor a click gives the box the focus.
  id_->setFocusPolicy(Qt::NoFocus);
  id_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  id_->setMaxLength(9);
  id_->setToolTip(QStringLiteral("Object ID - Automatically Assigned"));
  idOwn_ = new FieldLineEdit(page);
  idOwn_->setObjectName(QStringLiteral("txtIdOwn"));
  idOwn_->setMaxLength(20);
  connect(idOwn_, &FieldLineEdit::left, this, [this] { writeOwnNumber(); });
  // Both number boxes exist under either kind of numbering and one is hidden. loadRecord can thus
  // fill both without asking which one is in use.
  id_->setVisible(!ownNumbering_);
  idOwn_->setVisible(ownNumbering_);
  idLabel->setBuddy(ownNumbering_ ? static_cast<QWidget*>(idOwn_) : id_);
  id_->setMaximumWidth(160);
  idOwn_->setMaximumWidth(220);
  auto* idBoxes = new QHBoxLayout;
  idBoxes->setContentsMargins(0, 0, 0, 0);
  idBoxes->addWidget(id_);
  idBoxes->addWidget(idOwn_);
  idBoxes->addStretch(1);
  top->addWidget(idLabel, 0, 0);
  top->addLayout(idBoxes, 0, 1);

  auto makeCombo = [&](const char* name, const char* status, const char* tip) {
    auto* c = new QComboBox(page);
    c->setObjectName(QString::fromUtf8(name));
    c->setEditable(false);
    // Also shown when the box gets the focus from the keyboard, through the focusChanged handler
    // of the constructor.
    c->setStatusTip(QString::fromUtf8(status));
    if (*tip) c->setToolTip(QString::fromUtf8(tip));
    c->setMinimumContentsLength(18);
    // The width comes from the 18 characters set above and not from the entries, so a long
    // category name cannot push the columns apart.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Lets eventFilter see the focus leave the box, for which QComboBox has no signal.
    c->installEventFilter(this);
    // `activated` is emitted for a choice by the user only, while currentIndexChanged would also
    // fire when loadRecord or loadLists sets the entry and would mark the list as edited.
    connect(c, &QComboBox::activated, this, [this, c](int) { listEdited_[c] = true; });
    return c;
  };
  category_ = makeCombo("cboCategory", "Select a category or press F3 to add a new category",
                        "Select the category or press the F3 key to add a new category");
  subcat_ = makeCombo("cboSubcat", "Select a subcategory or press F5 to add a new subcategory", "");
  location_ = makeCombo("cboLocation", "Select a location ", "Select the location");

  auto* catLabel = new QLabel(QStringLiteral("Category:"), page);
  catLabel->setBuddy(category_);
  subcatLabel_ = new QLabel(QStringLiteral("Subcategory:"), page);
  subcatLabel_->setBuddy(subcat_);
  auto* locLabel = new QLabel(QStringLiteral("Location:"), page);
  locLabel->setBuddy(location_);
  top->addWidget(catLabel, 1, 0);
  top->addWidget(category_, 1, 1);
  top->addWidget(subcatLabel_, 2, 0);
  top->addWidget(subcat_, 2, 1);
  subcatLabel_->setVisible(useSub_);
  subcat_->setVisible(useSub_);

  value_ = new AmountEdit(page);
  value_->setObjectName(QStringLiteral("txtValue"));
  value_->setToolTip(QStringLiteral("Enter value here"));
  cost_ = new AmountEdit(page);
  cost_->setObjectName(QStringLiteral("txtCost"));
  cost_->setToolTip(QStringLiteral("Enter cost here"));
  connect(value_, &AmountEdit::left, this, [this](AmountEdit* e) { writeAmount(e); });
  connect(cost_, &AmountEdit::left, this, [this](AmountEdit* e) { writeAmount(e); });
  value_->setMaximumWidth(180);
  cost_->setMaximumWidth(180);
  auto* valueLabel = new QLabel(QStringLiteral("Value:"), page);
  valueLabel->setBuddy(value_);
  auto* costLabel = new QLabel(QStringLiteral("Cost"), page);
  costLabel->setBuddy(cost_);
  top->addWidget(locLabel, 0, 2);
  top->addWidget(location_, 0, 3);
  top->addWidget(valueLabel, 1, 2);
  top->addWidget(value_, 1, 3, Qt::AlignLeft);
  top->addWidget(costLabel, 2, 2);
  top->addWidget(cost_, 2, 3, Qt::AlignLeft);
  top->setColumnStretch(1, 1);
  top->setColumnStretch(3, 1);
  left->addLayout(top);

  // Two columns of descriptive fields; Description gets the most room.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(2);
  const auto& fields = page1Fields();
  const int half = 7;  // descriptio .. subject | date .. origin
  for (int i = 0; i < int(fields.size()); ++i) {
    DescriptiveEdit* e = addDescriptive(fields[size_t(i)], page);
    // Kept in the order of the fields, from which setTabOrders builds the Tab sequence.
    page1Edits_.append(e);
    // A field takes two grid rows, the caption above the box. Field 9, for instance, goes to
    // column 1 with its caption in row (9 - 7) * 2 = 4 and its box in row 5.
    const int col = i < half ? 0 : 1;
    const int row = (i < half ? i : i - half) * 2;
    grid->addWidget(captions_.value(QString::fromUtf8(fields[size_t(i)].field)), row, col);
    grid->addWidget(e, row + 1, col);
    grid->setRowStretch(row + 1, i == 0 ? 2 : 1);
    e->setMinimumHeight(i == 0 ? 60 : 34);
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  left->addLayout(grid, 1);
  outer->addLayout(left, 1);
  outer->addWidget(buildSideBar());
  return page;
}

QWidget* ObjectForm::buildSideBar() {
  auto* side = new QWidget;
  side->setObjectName(QStringLiteral("sidebar"));
  side->setFixedWidth(300);
  auto* v = new QVBoxLayout(side);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  pictureBox_ = new ObjectPictureBox(1, side);
  pictureBox_->setObjectName(QStringLiteral("imgPicture1"));
  pictureBox_->setFixedHeight(170);
  // Hidden while its file is missing, the box keeps its room, so the list
  // below does not move up.
  QSizePolicy keep = pictureBox_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  pictureBox_->setSizePolicy(keep);
  v->addWidget(pictureBox_);

  addObjectList(side, v);
  v->addLayout(buildSideButtons(side));
  addSideLinks(side, v);
  return side;
}

// The read-only list of objects (one per numbering, the one in use shown)
// with its heading and the arrows beside it.
void ObjectForm::addObjectList(QWidget* side, QVBoxLayout* v) {
  auto* heading = new QLabel(QStringLiteral("Object List-Read Only-click to display"), side);
  heading->setObjectName(QStringLiteral("lblObjectList"));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  v->addWidget(heading);

  const QString typeHeader = data::fieldCaption("type", data::CaptionForm::Plain);
  modelAuto_ = new ObjectListModel(ObjectListModel::NumberColumn::Automatic, typeHeader, this);
  modelOwn_ = new ObjectListModel(ObjectListModel::NumberColumn::Own, typeHeader, this);
  listAuto_ = makeList(modelAuto_, side);
  listAuto_->setObjectName(QStringLiteral("grdObjects"));
  listOwn_ = makeList(modelOwn_, side);
  listOwn_->setObjectName(QStringLiteral("grdObjectsOwn"));
  connect(listAuto_, &QTableView::clicked, this, &ObjectForm::listClicked);
  connect(listOwn_, &QTableView::clicked, this, &ObjectForm::listClicked);
  lists_ = new QStackedWidget(side);
  lists_->addWidget(listAuto_);
  lists_->addWidget(listOwn_);
  lists_->setCurrentWidget(ownNumbering_ ? listOwn_ : listAuto_);
  listAuto_->setVisible(!ownNumbering_);
  listOwn_->setVisible(ownNumbering_);

  auto* arrows = new QVBoxLayout;
  arrows->setSpacing(4);
  up_ = new QToolButton(side);
  up_->setObjectName(QStringLiteral("cmdUp"));
  up_->setArrowType(Qt::UpArrow);
  up_->setToolTip(QStringLiteral("Previous object"));
  down_ = new QToolButton(side);
  down_->setObjectName(QStringLiteral("cmdDown"));
  down_->setArrowType(Qt::DownArrow);
  down_->setToolTip(QStringLiteral("Next object"));
  for (QToolButton* b : {up_, down_}) b->setFixedSize(28, 28);
  connect(up_, &QToolButton::clicked, this, &ObjectForm::arrowUp);
  connect(down_, &QToolButton::clicked, this, &ObjectForm::arrowDown);
  arrows->addStretch(1);
  arrows->addWidget(up_);
  arrows->addWidget(down_);
  arrows->addStretch(1);
  auto* listRow = new QHBoxLayout;
  listRow->setSpacing(4);
  listRow->addWidget(lists_, 1);
  listRow->addLayout(arrows);
  v->addLayout(listRow, 1);
}

// The buttons under the list: search, spell check, multimedia, print, copy
// and find by id.
QGridLayout* ObjectForm::buildSideButtons(QWidget* side) {
  auto* buttons = new QGridLayout;
  buttons->setSpacing(4);
  auto addButton = [&](const char* caption, const char* tip, Target t, int r, int c) {
    auto* b = new QPushButton(QString::fromUtf8(caption), side);
    b->setObjectName(QStringLiteral("cmd") + QString::fromUtf8(caption).remove(' '));
    if (*tip) b->setToolTip(QString::fromUtf8(tip));
    setTarget(b, t);
    pageButtons_.insert(QString::fromUtf8(caption), b);
    buttons->addWidget(b, r, c);
    return b;
  };
  auto* search = addButton("Search", "Click here to search for objects", {Target::Screen, "objectsearch"}, 0, 0);
  auto* spell = addButton("Spell Check", "Click here to spell check this object", {Target::Procedure, "spellmaster"}, 0, 1);
  auto* media = addButton("Multimedia", "Click here to attach a video or audio file to this object",
                          {Target::Screen, "mci_play"}, 1, 0);
  auto* print = addButton("Print Object", "", {Target::Screen, "printsingleobject"}, 1, 1);
  auto* copy = addButton("Copy to New Object", "Click here to clone this object to a new object",
                         {Target::Procedure, "cloneobject"}, 2, 0);
  auto* find = new QPushButton(side);
  find->setObjectName(QStringLiteral("cmdFind"));
  find->setIcon(QIcon(QStringLiteral(":/objects/icons/find.svg")));
  find->setIconSize(QSize(20, 20));
  find->setToolTip(QStringLiteral("Click here to find an object by id"));
  setTarget(find, {Target::Procedure, "find1"});
  pageButtons_.insert(QStringLiteral("find"), find);
  buttons->addWidget(find, 2, 1);

  connect(search, &QPushButton::clicked, this, &ObjectForm::search);
  connect(spell, &QPushButton::clicked, this, [this] {
    commitPending();
    runProcedure(QStringLiteral("spellmaster"));
    objectrefreshpages();
  });
  connect(media, &QPushButton::clicked, this, [this] {
    commitPending();
    openScreen(QStringLiteral("mci_play"));
    objectrefreshpages();
  });
  connect(print, &QPushButton::clicked, this, [this] {
    commitPending();
    openScreen(QStringLiteral("printsingleobject"));
  });
  connect(copy, &QPushButton::clicked, this, &ObjectForm::copyToNewObject);
  connect(find, &QPushButton::clicked, this, [this] {
    commitPending();
    runProcedure(QStringLiteral("find1"));
    markCurrentRow();
    objectrefreshpages();
  });
  return buttons;
}

void ObjectForm::copyToNewObject() {
  commitPending();
  const int row = currentRow_;
  const int before = listModel()->rowCount();
  runProcedure(QStringLiteral("cloneobject"));
  currentRow_ = -1;
  modelAuto_->reload();
  modelOwn_->reload();
  // The last copy is current. It has the highest automatic number (the last
  // row), or the source's own number, where the copies follow the source.
  const int count = listModel()->rowCount();
  xbase::Table* t = objectTable();
  if (t && !t->eof()) {
    for (int guess : {count - 1, row < 0 ? -1 : row + count - before}) {
      if (guess >= 0 && guess < count && listModel()->recnoAt(guess) == t->recno()) {
        currentRow_ = guess;
        break;
      }
    }
  }
  objectrefreshpages();
}

// The help link, the hint on larger windows and the appraisal link.
void ObjectForm::addSideLinks(QWidget* side, QVBoxLayout* v) {
  auto* help = linkLabel(QStringLiteral("What is Object Information?"), side);
  help->setObjectName(QStringLiteral("lblHelp"));
  connect(help, &QLabel::linkActivated, this, [] { openHelp(kHelpTopic); });
  v->addWidget(help);
  auto* hint = new QLabel(QStringLiteral("Double click on any field to open in larger window"), side);
  hint->setWordWrap(true);
  v->addWidget(hint);
  auto* quistory = linkLabel(
      QStringLiteral("Need an Appraisal?  Cllick here to ifnd a qualified appraiser completely free at Quistory."),
      side);
  quistory->setObjectName(QStringLiteral("lblAppraisal"));
  connect(quistory, &QLabel::linkActivated, this,
          [] { openWebAddress(appraiserWebSite()); });
  v->addWidget(quistory);
}

QWidget* ObjectForm::buildPage2() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("page2"));
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(8, 8, 8, 8);
  auto* note = new QLabel(
      QStringLiteral("Note: Flex Fields 5 - 8 are for your internal use.  They do not print on reports.  Double click in any field to open in a larger window."),
      page);
  note->setWordWrap(true);
  v->addWidget(note);
  auto* idRow = new QHBoxLayout;
  auto* idLabel = new QLabel(QStringLiteral("Object ID:"), page);
  // Shows the automatic number under own numbering as well; loadRecord fills it together with
  // `id_`.
  id2_ = new QLineEdit(page);
  id2_->setObjectName(QStringLiteral("txtId2"));
  id2_->setReadOnly(true);
  id2_->setFocusPolicy(Qt::NoFocus);
  id2_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  id2_->setMaxLength(9);
  id2_->setFixedWidth(120);
  idRow->addWidget(idLabel);
  idRow->addWidget(id2_);
  idRow->addStretch(1);
  v->addLayout(idRow);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(2);
  const auto& fields = page2Fields();
  for (int i = 0; i < int(fields.size()); ++i) {
    DescriptiveEdit* e = addDescriptive(fields[size_t(i)], page);
    page2Edits_.append(e);
    // Four fields to a column: field 5 goes to column 1 with its caption in row (5 % 4) * 2 = 2
    // and its box in row 3.
    const int col = i < 4 ? 0 : 1;
    const int row = (i % 4) * 2;
    grid->addWidget(captions_.value(QString::fromUtf8(fields[size_t(i)].field)), row, col);
    grid->addWidget(e, row + 1, col);
    grid->setRowStretch(row + 1, 1);
  }
  v->addLayout(grid, 1);
  return page;
}

QWidget* ObjectForm::buildPage3() {
  imagesPage_ = new ObjectImagesPage;
  imagesPage_->setObjectName(QStringLiteral("page3"));
  // The page asks the form instead of refreshing only itself, because objectrefreshpages also
  // reads the picture paths again and redraws the picture in the side bar.
  connect(imagesPage_, &ObjectImagesPage::refreshRequested, this, [this] { objectrefreshpages(); });
  return imagesPage_;
}

QWidget* ObjectForm::buildCommandBar() {
  auto* bar = new QFrame(this);
  bar->setObjectName(QStringLiteral("cmdBar"));
  bar->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 4, 6, 4);
  row->setSpacing(4);
  struct Def {
    const char* caption;
    void (ObjectForm::*run)();
    Target target;
  };
  // The ampersand marks the letter for the Alt key and is dropped from names and lookups: "Add
  // &New" becomes the object name "cmdAddNew" and is found by commandButton as "Add New". Only the
  // two browse commands name a screen that must exist before they are offered.
  const Def defs[] = {
      {"First", &ObjectForm::first, {}},
      {"Last", &ObjectForm::last, {}},
      {"Next", &ObjectForm::next, {}},
      {"Previous", &ObjectForm::previous, {}},
      {"Add &New", &ObjectForm::addNew, {}},
      {"Save", &ObjectForm::save, {}},
      {"Edit", &ObjectForm::edit, {}},
      {"Delete", &ObjectForm::remove, {}},
      {"&Browse", &ObjectForm::browse, {Target::Screen, "gridform1"}},
      {"Browse by Category", &ObjectForm::browseByCategory, {Target::Screen, "gridform3"}},
      {"&Close", &ObjectForm::closeForm, {}},
  };
  for (const Def& d : defs) {
    auto* b = new QPushButton(QString::fromUtf8(d.caption), bar);
    b->setObjectName(QStringLiteral("cmd") + QString::fromUtf8(d.caption).remove('&').remove(' '));
    b->setAutoDefault(false);
    setTarget(b, d.target);
    connect(b, &QPushButton::clicked, this, d.run);
    row->addWidget(b, 1);
    commandBar_.append(b);
  }
  return bar;
}

void ObjectForm::installHotKeys() {
  // F3 and F5 belong to the form for as long as it exists. With a second
  // form open both hold the keys; a press then reaches one of them
  // (activatedAmbiguously), which is all that is needed.
  auto add = [this](Qt::Key key, const char* screen) {
    auto* sc = new QShortcut(QKeySequence(key), this);
    sc->setContext(Qt::ApplicationShortcut);
    sc->setObjectName(key == Qt::Key_F3 ? QStringLiteral("hotkey_F3") : QStringLiteral("hotkey_F5"));
    const QString name = QString::fromUtf8(screen);
    // loadLists runs before objectrefreshpages, because loadRecord can select only an entry that
    // the box already has.
    auto open = [this, name] {
      commitPending();
      openScreen(name);
      loadLists();
      objectrefreshpages();
    };
    connect(sc, &QShortcut::activated, this, open);
    connect(sc, &QShortcut::activatedAmbiguously, this, open);
  };
  add(Qt::Key_F3, "category");
  add(Qt::Key_F5, "scategory");
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape works only while the focus is inside this form, so it does not close the form from
  // another screen.
  esc->setContext(Qt::WidgetWithChildrenShortcut);
  connect(esc, &QShortcut::activated, this, [this] {
    // Goes through the button and not straight to closeForm, so Escape does nothing while an
    // object is being edited and Close is disabled.
    if (QPushButton* c = commandButton(QStringLiteral("Close")); c && c->isEnabled()) c->click();
  });
}

void ObjectForm::setTabOrders() {
  QList<QWidget*> order;
  // Under automatic numbering a null pointer holds the place of the own number box. It is removed
  // below, together with any button that was not found, because setTabOrder needs two real
  // widgets.
  order << (ownNumbering_ ? static_cast<QWidget*>(idOwn_) : nullptr) << category_ << subcat_
        << location_ << value_ << cost_;
  for (DescriptiveEdit* e : page1Edits_) order << e;
  order << lists_ << pageButtons_.value(QStringLiteral("Search"))
        << pageButtons_.value(QStringLiteral("Spell Check"))
        << pageButtons_.value(QStringLiteral("Multimedia"))
        << pageButtons_.value(QStringLiteral("Print Object"))
        << pageButtons_.value(QStringLiteral("Copy to New Object"))
        << pageButtons_.value(QStringLiteral("find"));
  for (DescriptiveEdit* e : page2Edits_) order << e;
  for (QPushButton* b : commandBar_) order << b;
  order.removeAll(nullptr);
  for (int i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void ObjectForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateButtons();
  // Only the first show places the form; after that it stays where the user has put it.
  if (!placed_) {
    placed_ = true;
    // The sub-window and the main window get their final sizes only after
    // this first show; place the form once they have.
    QTimer::singleShot(0, this, [this] { placeInScreenArea(); });
  }
}

void ObjectForm::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The form itself only gets the focus when it is given to it as a whole
  // (opening, activation); the first control of the reading order takes it.
  QWidget* first = ownNumbering_ ? static_cast<QWidget*>(idOwn_) : category_;
  // The first control is disabled when there is no object and sits on the first page only; in
  // either case the form keeps the focus. isVisibleTo asks about the control within the form, so
  // it also works before the form itself is on the screen.
  if (first->isEnabled() && first->isVisibleTo(this) && pages_->currentIndex() == 0)
    first->setFocus(event->reason());
}

void ObjectForm::placeInScreenArea() {
  // Inside the main window the form sits below the tool bar and never
  // reaches past the area's edges, so the command bar stays in view.
  auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
  QMdiArea* area = sub ? sub->mdiArea() : nullptr;
  if (!area) return;
  // The viewport is watched from the first placing on, so that eventFilter can place the form
  // again when the area shrinks. The test keeps later calls from installing the filter again.
  if (!watchedArea_) {
    watchedArea_ = area->viewport();
    watchedArea_->installEventFilter(this);
  }
  // The lowest edge of a tool bar window decides where the form may begin; without a tool bar it
  // begins at 0. geometry().bottom() is the last row still covered, hence the 1.
  int top = 0;
  for (QMdiSubWindow* w : area->subWindowList())
    if (w != sub && w->widget() && w->widget()->objectName() == QLatin1String("toolbar"))
      top = qMax(top, w->geometry().bottom() + 1);
  // What the sub-window's title bar and borders add to the form's own size.
  const QSize frame = sub->size() - size();
  const QSize room(area->viewport()->width(), area->viewport()->height() - top);
  // With a frame of 8 by 31, an area of 1000 by 700 and a tool bar that ends at row 59, `top` is
  // 60 and the room 1000 by 640. The form then gets the smaller of 1188 and 1000 and of 721 and
  // 640, that is 1000 by 640.
  const QSize want(qMin(1180 + frame.width(), room.width()), qMin(690 + frame.height(), room.height()));
  // The minimum size wins over the room, so in a very small area the form can still be larger than
  // the room. The qMax below then keeps its left edge at 0.
  sub->resize(want.expandedTo(sub->minimumSizeHint()));
  sub->move(qMax(0, (room.width() - sub->width()) / 2), top);
}

// ---- Loading

void ObjectForm::loadLists() {
  loading_ = true;
  struct L {
    QComboBox* box;
    const char* alias;
    const char* field;
  };
  // The subcategory table, too, keeps its names in a field called `category`.
  for (const L& l : {L{category_, "category", "category"}, L{subcat_, "scategory", "category"},
                     L{location_, "location", "location"}}) {
    // The text is kept and not the index, since new entries can move the old ones to other places.
    const QString keep = l.box->currentText();
    l.box->clear();
    xbase::Table* t = area(l.alias);
    if (!t) continue;
    // The scan moves the record position of a table that other screens use as well, so the
    // position is noted here and restored afterwards.
    const data::Position back(t);
    QStringList items;
    reportIfFailed(data::forEachRecord(t, [&](xbase::Table& r) {
                     items << fieldText(&r, l.field);
                     return true;
                   }),
                   QStringLiteral("SCAN %1").arg(QLatin1String(l.alias)), kProgram, __LINE__);
    reportIfFailed(back.restore(t), QStringLiteral("GO IN %1").arg(QLatin1String(l.alias)), kProgram, __LINE__);
    l.box->addItems(items);
    // An entry that has disappeared gives index -1 and an empty box. The record keeps its text,
    // because writeList does not write without a chosen entry.
    l.box->setCurrentIndex(l.box->findText(keep));
  }
  loading_ = false;
}

// Fills all controls from the current record, or empties and disables them when there is none.
// What was typed and not yet written is lost here, so callers run commitPending first where typing
// may be waiting.
void ObjectForm::loadRecord() {
  loading_ = true;
  xbase::Table* t = objectTable();
  const bool onRecord = t && !t->eof() && !t->bof();
  for (DescriptiveEdit* e : edits_) e->load(onRecord ? memoOf(t, e->field().field) : QString());
  auto setList = [&](QComboBox* box, const char* field) {
    // A text that is not in the list gives -1: the box shows nothing and the stored text stays as
    // it is until the user picks an entry.
    box->setCurrentIndex(onRecord ? box->findText(fieldText(t, field)) : -1);
    listEdited_[box] = false;
  };
  setList(category_, "category");
  setList(subcat_, "subcat");
  setList(location_, "location");
  value_->load(onRecord ? t->getNumber("value") : 0);
  cost_->load(onRecord ? t->getNumber("cost") : 0);
  // Made whole before it is turned into text, because QString::number would show a double of
  // 1234567 as 1.23457e+06.
  const QString id = onRecord ? QString::number(qint64(t->getNumber("id"))) : QString();
  id_->setText(id);
  id2_->setText(id);
  idOwn_->load(onRecord ? fieldText(t, "id_own") : QString());
  // With no object there is no record to write to: nothing takes typing.
  for (DescriptiveEdit* e : edits_) e->setEnabled(onRecord);
  for (QWidget* w : std::initializer_list<QWidget*>{category_, subcat_, location_, value_, cost_, idOwn_})
    w->setEnabled(onRecord);
  loading_ = false;
}

// The common end of the commands: reads the record again and brings pages, lists and buttons into
// line with it. The picture paths come first because the picture boxes refreshed below depend on
// them, and showCurrentRow comes last because it checks the row against the refreshed list.
void ObjectForm::objectrefreshpages() {
  loadPicturePaths();
  loadRecord();
  // Adding, copying and deleting objects call reload on both models themselves before they get
  // here.
  modelAuto_->invalidate();
  modelOwn_->invalidate();
  if (pictureBox_) pictureBox_->refresh();
  if (imagesPage_) imagesPage_->refresh();
  if (valuationPage_) valuationPage_->refresh();
  updateButtons();
  showCurrentRow();
}

void ObjectForm::objectchanged() {
  // Moved or changed elsewhere: records may have come or gone (PACK), so
  // the list is read again, then the pages and pictures of the current one.
  modelAuto_->reload();
  modelOwn_->reload();
  markCurrentRow();
  afterMove();
}

// Remembers the order the table now has as the one chosen in a grid, so that keepOrder leaves it
// alone when the focus returns to the form. The old row number means nothing in the new order and
// is dropped.
void ObjectForm::objectorderchanged() {
  if (xbase::Table* t = objectTable()) gridOrder_ = QString::fromStdString(t->order());
  modelAuto_->reorder();
  modelOwn_->reorder();
  currentRow_ = -1;
  objectrefreshpages();
}

// ---- States

void ObjectForm::setEditState(bool edit) {
  editState_ = edit;
  xbase::Table* t = objectTable();
  editedRecno_ = edit && data::onRecord(t) ? t->recno() : 0;
  updateButtons();
}

void ObjectForm::updateButtons() {
  xbase::Table* t = objectTable();
  const bool onRecord = t && !t->eof();
  for (QPushButton* b : commandBar_) {
    const QString caption = b->text().remove('&');
    bool enabled;
    // Save is the reverse of the rest of the bar: while an object is being edited it is the only
    // button enabled, otherwise the only one disabled, apart from those without a target or a
    // record.
    if (caption == QLatin1String("Save")) enabled = editState_;
    else enabled = !editState_ && targetAvailable(b);
    if ((caption == QLatin1String("Edit") || caption == QLatin1String("Delete")) && !onRecord)
      enabled = false;
    b->setEnabled(enabled);
  }
  for (auto it = pageButtons_.begin(); it != pageButtons_.end(); ++it) {
    bool enabled = targetAvailable(it.value());
    // These two are held back during an edit; the other page buttons depend on their target alone.
    if (it.key() == QLatin1String("Search") || it.key() == QLatin1String("Spell Check"))
      enabled = enabled && !editState_;
    it.value()->setEnabled(enabled);
  }
}

// ---- Writing controls back to the record

void ObjectForm::commitPending() {
  // Normally only the control with the focus can hold an unwritten change;
  // writing every changed control also covers a focus that went elsewhere
  // without a focus-out (another window, a tool button).
  for (DescriptiveEdit* e : edits_) writeDescriptive(e);
  // The test is needed here because writeAmount reloads an unedited box too, which would disturb
  // the box the user is in.
  for (AmountEdit* a : {value_, cost_})
    if (a->edited()) writeAmount(a);
  // May set `currentRow_` to -1. A caller that needs the row therefore reads it after
  // commitPending and not before.
  writeOwnNumber();
  for (QComboBox* c : {category_, subcat_, location_}) writeList(c);
  if (imagesPage_) imagesPage_->commitCaptions();
}

void ObjectForm::writeDescriptive(DescriptiveEdit* e) {
  if (loading_ || !e->edited()) return;
  xbase::Table* t = objectTable();
  if (!t || t->eof()) return;
  // Text the tables cannot hold is refused with a notice and stays in the box.
  if (!writeTextField(t, e->field().field, e->toPlainText(), kProgram)) return;
  // Cleared only after a successful write, so refused text still counts as edited and is tried
  // again at the next commit.
  e->document()->setModified(false);
}

void ObjectForm::writeAmount(AmountEdit* e) {
  if (loading_) return;
  if (e->edited()) {
    double v = 0;
    if (!AmountEdit::parse(e->text(), &v)) {
      // Out of the pattern's range: keep the stored amount.
      v = objectTable() ? objectTable()->getNumber(e == value_ ? "value" : "cost") : 0;
    } else if (xbase::Table* t = objectTable(); t && !t->eof()) {
      const xbase::Status s =
          data::writeField(t, e == value_ ? "value" : "cost", xbase::Currency::fromDouble(v));
      // Not written: the box keeps the typed amount, still to be written.
      if (!reportIfFailed(s, e == value_ ? QStringLiteral("REPLACE value") : QStringLiteral("REPLACE cost"),
                          kProgram, __LINE__))
        return;
    }
    e->load(v);
  } else {
    e->load(e->amount());
  }
}

void ObjectForm::writeOwnNumber() {
  if (loading_ || !idOwn_->edited()) return;
  xbase::Table* t = objectTable();
  if (!t || t->eof()) return;
  if (!writeTextField(t, "id_own", idOwn_->text(), kProgram)) return;
  idOwn_->load(idOwn_->text());
  // The own number orders the list under own numbering.
  modelOwn_->reorder();
  // The object may now stand in another row. The list stays unmarked until markCurrentRow finds
  // it, as save does.
  currentRow_ = -1;
}

void ObjectForm::writeList(QComboBox* list) {
  if (loading_ || !listEdited_.value(list)) return;
  xbase::Table* t = objectTable();
  if (!t || t->eof() || list->currentIndex() < 0) {
    listEdited_[list] = false;
    return;
  }
  const char* field = list == category_ ? "category" : list == subcat_ ? "subcat" : "location";
  // A choice that could not be written stays to be written.
  if (writeTextField(t, field, list->currentText(), kProgram)) listEdited_[list] = false;
}

// ---- Descriptive field commands

void ObjectForm::largerEdit(DescriptiveEdit* e) {
  // Earlier typing is written first, so that closing the dialog without a change still leaves it
  // stored.
  writeDescriptive(e);
  const QString caption = captions_.value(QString::fromUtf8(e->field().field))->text();
  // The dialog takes the field's caption as its title without the colon: "Notes:" would become
  // "Notes".
  LargerEditDialog dialog(caption.endsWith(':') ? caption.chopped(1) : caption, e->toPlainText(), this);
  interaction().runModal(&dialog);
  if (dialog.text() != e->toPlainText()) {
    e->setPlainText(dialog.text());
    // setPlainText leaves the document marked as unmodified, and writeDescriptive would then pass
    // over the new text.
    e->document()->setModified(true);
    writeDescriptive(e);
  }
  e->setFocus();
}

// The checker works on the stored memo, so the box is written before and read again after it. If
// the procedure did not run, the box stays as it is.
void ObjectForm::spellCheck(DescriptiveEdit* e) {
  writeDescriptive(e);
  if (!runProcedure(QString::fromUtf8(e->field().spellProc))) return;
  xbase::Table* t = objectTable();
  if (t && !t->eof()) e->load(memoOf(t, e->field().field));
}

void ObjectForm::editInformation(DescriptiveEdit* e) {
  writeDescriptive(e);
  // Without the field editor the larger edit window takes its place.
  if (!hasProcedure(QStringLiteral("editobjectfield"))) {
    largerEdit(e);
    return;
  }
  // The procedure learns from this global which field to edit, for instance "Object.descriptio".
  globals().setValue(QStringLiteral("_editfield"),
                     QStringLiteral("Object.") + QString::fromUtf8(e->field().field));
  runProcedure(QStringLiteral("editobjectfield"));
  xbase::Table* t = objectTable();
  if (t && !t->eof()) e->load(memoOf(t, e->field().field));
}

// ---- Moves

void ObjectForm::afterMove() {
  loadPicturePaths();
  objectrefreshpages();
}

void ObjectForm::showCurrentRow() {
  // The list marks the current object when the form knows its row; the row
  // is checked against the record, so a guess that went stale (another
  // workstation added objects) only leaves the list unmarked.
  QTableView* view = objectList();
  ObjectListModel* model = listModel();
  xbase::Table* t = objectTable();
  if (!t || t->eof() || currentRow_ < 0 || currentRow_ >= model->rowCount() ||
      model->recnoAt(currentRow_) != t->recno()) {
    // Forgetting the row keeps trackMove from counting on from a wrong one; a later move to the
    // first or last object sets it again.
    currentRow_ = -1;
    view->clearSelection();
    return;
  }
  view->selectRow(currentRow_);
  view->scrollTo(model->index(currentRow_, 0));
}

// Finds the row by searching for the record number. Used where the new row cannot be worked out;
// plain moves use trackMove and are spared the search.
void ObjectForm::markCurrentRow() {
  xbase::Table* t = objectTable();
  currentRow_ = data::onRecord(t) ? listModel()->rowOf(t->recno()) : -1;
}

// Works out the new row from the outcome of a move. From row 4 a step of 1 gives 5, while an
// unknown row stays -1 after a step. INT_MIN and INT_MAX are no distances but stand for a jump to
// the first or last object. Must run before afterMove, which marks the row.
void ObjectForm::trackMove(Move m, int delta) {
  const int count = listModel()->rowCount();
  switch (m) {
    case Move::Empty: currentRow_ = -1; break;
    // Running into either end makes the row known again, even if it was unknown before.
    case Move::AtFirst: currentRow_ = 0; break;
    case Move::AtLast: currentRow_ = count - 1; break;
    case Move::Done:
      if (delta == INT_MIN) currentRow_ = 0;
      else if (delta == INT_MAX) currentRow_ = count - 1;
      else if (currentRow_ >= 0) currentRow_ += delta;
      break;
  }
}

void ObjectForm::first() {
  commitPending();
  trackMove(goFirst(), INT_MIN);
  afterMove();
}

void ObjectForm::last() {
  commitPending();
  trackMove(goLast(), INT_MAX);
  afterMove();
}

void ObjectForm::next() {
  commitPending();
  const Move m = goNext();
  if (m == Move::AtLast) showStatus(QStringLiteral("You are on the last object..."), 2);
  trackMove(m, 1);
  afterMove();
}

// Unlike arrowUp, this shows no message when the first object is already current.
void ObjectForm::previous() {
  commitPending();
  trackMove(goPrevious(), -1);
  afterMove();
}

void ObjectForm::arrowUp() {
  commitPending();
  const Move m = goPrevious();
  if (m == Move::AtFirst) showStatus(QStringLiteral("You are on the first object"), 2);
  trackMove(m, -1);
  afterMove();
}

void ObjectForm::arrowDown() {
  commitPending();
  const Move m = goNext();
  if (m == Move::AtLast) showStatus(QStringLiteral("You are on the last object..."), 2);
  trackMove(m, 1);
  afterMove();
}

void ObjectForm::listClicked(const QModelIndex& index) {
  commitPending();
  // Both lists use this slot, so the model is taken from the index and not from the numbering.
  auto* model = qobject_cast<const ObjectListModel*>(index.model());
  xbase::Table* t = objectTable();
  if (!model || !t) return;
  const std::uint32_t rec = model->recnoAt(index.row());
  // Record numbers begin at 1; a 0 means that the row has no record to go to.
  if (rec == 0) return;
  if (!reportIfFailed(t->go(rec), QStringLiteral("GO %1").arg(rec), kProgram, __LINE__)) return;
  // Set only after the move has succeeded, so a failed one leaves the old object current and
  // marked.
  currentRow_ = index.row();
  afterMove();
}

// ---- Add New / Edit / Save / Delete

void ObjectForm::addNew() {
  commitPending();
  currentRow_ = -1;
  // Without numbers or a record there is nothing to edit (the reason was
  // reported). A record the disk did not take is told here as well: the
  // form stays on the object it showed, which nothing has changed.
  QString why;
  if (!addNewObject(&why)) {
    if (!why.isEmpty())
      interaction().messageBox(QStringLiteral("The new object could not be added, so nothing was changed.\n\n%1\n\n"
                                              "The disk may be full: free some space and click Add New again.")
                                   .arg(why),
                               MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Add New"));
    modelAuto_->reload();
    modelOwn_->reload();
    markCurrentRow();
    afterMove();
    return;
  }
  newObject_ = objectTable() ? objectTable()->recno() : 0;
  saveFailed_ = false;
  setEditState(true);
  modelAuto_->reload();
  modelOwn_->reload();
  markCurrentRow();
  loadRecord();
  // The lists show the first entries, which addNewObject stored.
  pages_->setCurrentIndex(0);
  if (ownNumbering_) idOwn_->setFocus();
  else category_->setFocus();
  afterMove();
}

void ObjectForm::edit() {
  commitPending();
  if (!data::onRecord(objectTable())) {
    // Typing would have no record to go to.
    showStatus(QStringLiteral("There is no object to edit. Click Add New to add one."), 2);
    return;
  }
  // Refused lock: reported, and the form does not pretend to edit.
  if (!lockCurrentObject()) return;
  newObject_ = 0;
  saveFailed_ = false;
  setEditState(true);
  pages_->setCurrentIndex(0);
  category_->setFocus();
  objectrefreshpages();
}

int ObjectForm::unwrittenFields() const {
  int n = 0;
  for (const DescriptiveEdit* e : edits_) n += e->edited() ? 1 : 0;
  for (const AmountEdit* a : {value_, cost_}) n += a->edited() ? 1 : 0;
  n += idOwn_->edited() ? 1 : 0;
  for (auto it = listEdited_.cbegin(); it != listEdited_.cend(); ++it) n += it.value() ? 1 : 0;
  return n;
}

void ObjectForm::save() {
  commitPending();
  // What could not be written (a full disk) keeps the edit: the boxes
  // still hold it, and Save may be pressed again once there is room.
  const int unwritten = unwrittenFields();
  const bool saved = unwritten == 0 && saveObjects();
  if (!saved) {
    saveFailed_ = true;
    const QString what = unwritten == 1 ? QStringLiteral("1 field") : QStringLiteral("%1 fields").arg(unwritten);
    interaction().messageBox(
        (unwritten > 0 ? QStringLiteral("The object could not be saved: %1 could not be written to the disk.").arg(what)
                       : QStringLiteral("The object could not be saved: its changes could not be written to the disk.")) +
            QStringLiteral("\n\nWhat you typed is still on the form. The disk may be full: free some space and "
                           "click Save again."),
        MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Save"));
    return;
  }
  newObject_ = 0;
  saveFailed_ = false;
  setEditState(false);
  showStatus(QStringLiteral("Object Saved........."), 1);
  markCurrentRow();
  pages_->setCurrentIndex(0);
  if (QPushButton* add = commandButton(QStringLiteral("Add New"))) add->setFocus();
  // The status bar no longer names the field that was being typed in.
  QStatusTipEvent tip{QString()};
  QCoreApplication::sendEvent(this, &tip);
  afterMove();
}

void ObjectForm::remove() {
  commitPending();
  // Kept for the guesses below, after commitPending has had its chance to reset it.
  const int row = currentRow_;
  currentRow_ = -1;
  openScreen(QStringLiteral("delconfirm"));
  modelAuto_->reload();
  modelOwn_->reload();
  // The current object is now the same one ("No"), the one that moved up
  // into the deleted row, or the one before it (the last was deleted); the
  // list keeps marking it without searching the whole table.
  xbase::Table* t = objectTable();
  if (row >= 0 && t && !t->eof()) {
    // Of ten objects in rows 0 to 9, deleting the one in row 4 moves the next one up into row 4,
    // so the first guess fits. After deleting row 9 that row is gone and the second guess, row 8,
    // fits.
    for (int guess : {row, row - 1}) {
      if (guess >= 0 && guess < listModel()->rowCount() && listModel()->recnoAt(guess) == t->recno()) {
        currentRow_ = guess;
        break;
      }
    }
  }
  afterMove();
}

void ObjectForm::browse() {
  commitPending();
  // The grid can move to another object or change the order, so the remembered row is given up
  // beforehand.
  currentRow_ = -1;
  openScreen(QStringLiteral("gridform1"));
  objectrefreshpages();
}

void ObjectForm::browseByCategory() {
  commitPending();
  currentRow_ = -1;
  openScreen(QStringLiteral("gridform3"));
  if (xbase::Table* t = objectTable()) {
    // The position is noted before the order changes and restored afterwards, so the object chosen
    // in the grid stays current.
    const data::Position back(t);
    if (reportIfFailed(t->setOrder("id"), QStringLiteral("SET ORDER TO id"), kProgram, __LINE__))
      reportIfFailed(back.restore(t), QStringLiteral("GO"), kProgram, __LINE__);
  }
  modelAuto_->reload();
  modelOwn_->reload();
  afterMove();
}

void ObjectForm::search() {
  commitPending();
  currentRow_ = -1;
  // Cleared before the search so that an old number is not taken for its result, and again
  // afterwards so that a form opened later does not jump to it.
  globals()._sn = 0;
  openScreen(QStringLiteral("objectsearch"));
  goSerial(globals()._sn);
  globals()._sn = 0;
  markCurrentRow();
  afterMove();
}

void ObjectForm::closeForm() {
  commitPending();
  if (xbase::Table* t = objectTable()) reportIfFailed(t->flush(), QStringLiteral("FLUSH"), kProgram, __LINE__);
  closeWindow();
}

void ObjectForm::closeWindow() {
  // Inside the main window the surrounding sub-window has to be closed, or its frame would not go
  // with the form.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
  else close();
}

// ---- Lookups

QPushButton* ObjectForm::commandButton(const QString& caption) const {
  for (QPushButton* b : commandBar_)
    if (b->text().remove('&') == caption) return b;
  return nullptr;
}

// The key is the caption with its spaces, or "find" for the button with the icon. An unknown key
// gives null, as it does in the two lookups below.
QPushButton* ObjectForm::pageButton(const QString& caption) const { return pageButtons_.value(caption); }

DescriptiveEdit* ObjectForm::descriptiveEdit(const QString& field) const { return edits_.value(field); }

QLabel* ObjectForm::captionLabel(const QString& field) const { return captions_.value(field); }

QTableView* ObjectForm::objectList() const { return ownNumbering_ ? listOwn_ : listAuto_; }

ObjectListModel* ObjectForm::listModel() const { return ownNumbering_ ? modelOwn_ : modelAuto_; }

// ---- Events

bool ObjectForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedArea_ && event->type() == QEvent::Resize) {
    // Only a form that no longer fits is moved; one the user placed stays.
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    // The sub-window's geometry is measured in the viewport, so the two rectangles can be compared
    // directly. Placing waits for the event loop, so that the resize under way is finished first.
    if (sub && !watchedArea_->rect().contains(sub->geometry()))
      QTimer::singleShot(0, this, [this] { placeInScreenArea(); });
    return false;
  }
  // A list made smaller by a resize keeps the current object in view.
  if (event->type() == QEvent::Resize && currentRow_ >= 0 &&
      (watched == listAuto_->viewport() || watched == listOwn_->viewport())) {
    QTimer::singleShot(0, this, [this] { showCurrentRow(); });
    return false;
  }
  // Leaving a list writes its choice, as leaving any other control does.
  if (event->type() == QEvent::FocusOut) {
    if (auto* c = qobject_cast<QComboBox*>(watched); c && (c == category_ || c == subcat_ || c == location_)) {
      // Opening the drop-down list also takes the focus from the box, but the user has not left it
      // yet, so nothing is written then.
      if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) writeList(c);
    }
    return false;
  }
  // The form's hot keys Alt+N, Alt+B and Alt+C win over the menu bar's
  // access keys while the focus is inside the form.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    // A key that a control ignores is offered to its parents in turn, and the filter sees it each
    // time. Only the first offer, to the control with the focus, is handled.
    if (!w || !isAncestorOf(w) || w != QApplication::focusWidget()) return false;
    auto* k = static_cast<QKeyEvent*>(event);
    // Alt must be the only modifier: Alt+Shift+N is left to others.
    if (k->modifiers() != Qt::AltModifier) return false;
    QString caption;
    switch (k->key()) {
      case Qt::Key_N: caption = QStringLiteral("Add New"); break;
      case Qt::Key_B: caption = QStringLiteral("Browse"); break;
      case Qt::Key_C: caption = QStringLiteral("Close"); break;
      default: return false;
    }
    // Accepting this event tells Qt not to treat the key as a shortcut, so the menu bar does not
    // get it. The key then comes back as an ordinary KeyPress, and that second pass presses the
    // button.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    if (QPushButton* b = commandButton(caption); b && b->isEnabled()) b->click();
    // The key is used up even when the button is disabled, so that Alt+C during an edit does not
    // open a menu instead.
    return true;
  }
  return false;
}

}  // namespace lumivel::objects
