#include "objects/objects_register.h"

#include "data/tables.h"
#include "objects/delconfirm.h"
#include "objects/numbering.h"
#include "objects/objectform.h"
#include "objects/printsingleobject.h"
#include "platform/registry.h"

namespace lumivel {

void registerObjectsScreens() {
  using namespace objects;
  registerScreen(QStringLiteral("object"), [] { return new ObjectForm; });
  registerScreen(QStringLiteral("delconfirm"), [] { return new DeleteObjectDialog; });
  registerScreen(QStringLiteral("renumber"), [] { return new RenumberDialog; });
  registerScreen(QStringLiteral("printsingleobject"), [] { return new PrintSingleObjectScreen; });
  registerProcedure(QStringLiteral("checkrenumber"), [] { checkrenumber(); });
  registerProcedure(QStringLiteral("renumber"), [] { renumber(); });
  registerProcedure(QStringLiteral("objectrefreshpages"), [] {
    for (ObjectForm* f : ObjectForm::openForms()) f->objectrefreshpages();
  });
  registerProcedure(QStringLiteral("objectchanged"), [] {
    for (ObjectForm* f : ObjectForm::openForms()) f->objectchanged();
  });
  data::setObjectInEditQuery([]() -> std::uint32_t {
    for (const ObjectForm* f : ObjectForm::openForms())
      if (f->editedRecord()) return f->editedRecord();
    return 0;
  });
  registerProcedure(QStringLiteral("objectorderchanged"), [] {
    for (ObjectForm* f : ObjectForm::openForms()) f->objectorderchanged();
  });
}

}  // namespace lumivel
