// The object information form on a large collection.
//
// Builds 100,000 objects in a temporary folder (exclusive tables, as a
// single workstation opens them) and prints "name seconds" lines:
//   objects_build_100000            writing the table (setting, not the form)
//   open the form on 100,000 objects  constructing and showing the form
//   objects_first / _next / _last   one move each, with the redraw
//   objects_next_x1000              1,000 moves with "Next"
//   Add New + Save                  one new object, saved
//   objects_search_handback         going to the object a search hands back
//   objects_list_scroll_end         showing the last rows of the object list
//   objects_list_click_row_50000    scrolling the list to its middle and clicking a row
//   objects_next_x100_mid_list      100 moves with the list showing its middle
// and the opening, paging and adding again with the tables opened shared.
#include <cstdlib>

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <cstdio>

#include "bench_app.h"
#include "bench_util.h"
#include "../tests/objects/objects_fixture.h"
#include "objects/objectform.h"
#include "objects/objectlistmodel.h"
#include "objects/objectops.h"
#include "objects/objects_register.h"
#include "platform/scripted_interaction.h"
#include "platform/statusmessages.h"

using namespace lumivel;

namespace {

// The seconds `f` takes, with the redraw it causes.
template <class F>
double timed(F&& f) {
  return bench::timed([&] {
    f();
    QCoreApplication::processEvents();
  });
}

using bench::line;

}  // namespace

int main(int argc, char** argv) {
  bench::preferOffscreen();
  QApplication app(argc, argv);
  setInteraction(std::make_unique<ScriptedInteraction>());
  setStatusTimeScale(0.001);
  registerObjectsScreens();
  constexpr int kObjects = 100000;

  fixture::Options o;
  o.nextserial = kObjects + 1;
  o.nextobjno = kObjects + 1;
  fixture::Collection c(o);
  line("objects_build_100000", timed([&] {
         const char* cats[] = {"Art", "Coins", "Stamps", "Toys"};
         for (int i = 1; i <= kObjects; ++i)
           c.addObject(i, i, cats[i % 4], "Gold", "Object of type " + std::to_string(i % 97));
         if (!c.object()->flush().ok()) std::abort();
       }));
  c.close();
  c.open();

  std::unique_ptr<objects::ObjectForm> form;
  line("open the form on 100,000 objects", timed([&] {
         form = std::make_unique<objects::ObjectForm>();
         form->setAttribute(Qt::WA_DeleteOnClose, false);
         form->show();
       }));
  line("objects_last", timed([&] { form->commandButton("Last")->click(); }));
  line("objects_first", timed([&] { form->commandButton("First")->click(); }));
  line("objects_next", timed([&] { form->commandButton("Next")->click(); }));
  line("objects_next_x1000", timed([&] {
         for (int i = 0; i < 1000; ++i) form->commandButton("Next")->click();
       }));
  line("Add New + Save", timed([&] {
         form->commandButton("Add New")->click();
         form->commandButton("Save")->click();
       }));
  line("objects_search_handback", timed([&] {
         // What the form does with the serial number a search hands back.
         globals()._sn = 77777;
         objects::goSerial(globals()._sn);
         globals()._sn = 0;
         form->objectrefreshpages();
       }));
  line("objects_list_scroll_end", timed([&] { form->objectList()->scrollToBottom(); }));
  line("objects_list_click_row_50000", timed([&] {
         QTableView* v = form->objectList();
         const QModelIndex row = v->model()->index(50000, 0);
         v->scrollTo(row);
         QCoreApplication::processEvents();
         emit v->clicked(row);
       }));
  line("objects_next_x100_mid_list", timed([&] {
         for (int i = 0; i < 100; ++i) form->commandButton("Next")->click();
       }));
  std::fprintf(stderr, "rows read by the list: %d of %d\n", form->listModel()->rowsRead(),
               form->listModel()->rowCount());
  form.reset();

  // Multi-user mode: shared tables, record locks, counting without a cache.
  c.reopen(xbase::OpenMode::Shared);
  line("open the form on 100,000 objects (shared)", timed([&] {
         form = std::make_unique<objects::ObjectForm>();
         form->setAttribute(Qt::WA_DeleteOnClose, false);
         form->show();
       }));
  line("objects_next_x1000 (shared)", timed([&] {
         for (int i = 0; i < 1000; ++i) form->commandButton("Next")->click();
       }));
  line("Add New + Save (shared)", timed([&] {
         form->commandButton("Add New")->click();
         form->commandButton("Save")->click();
       }));
  return 0;
}
