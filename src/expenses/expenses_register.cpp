#include "expenses/expenses_register.h"

#include "expenses/entry.h"
#include "expenses/grid.h"
#include "expenses/lists.h"
#include "expenses/expensereport.h"
#include "platform/registry.h"

namespace lumivel::expenses {

void registerExpensesScreens() {
  registerScreen(QStringLiteral("expcat"), [] { return new ExpenseListScreen(expenseCategories()); });
  registerScreen(QStringLiteral("exptype"), [] { return new ExpenseListScreen(expenseTypes()); });
  registerScreen(QStringLiteral("expense1"), [] { return new ExpenseEntryScreen; });
  registerScreen(QStringLiteral("expgrid"), [] { return new ExpenseGridDialog; });
  registerScreen(QStringLiteral("selectexpensereport"),
                 [] { return new ExpenseRangeDialog(ExpenseRangeDialog::Layout::Current); });
  registerScreen(QStringLiteral("select31"), [] { return new ExpenseRangeDialog(ExpenseRangeDialog::Layout::Older); });
}

}  // namespace lumivel::expenses
