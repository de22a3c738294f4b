// Steps: the one way a multi-step procedure runs its work.
//
// Errors never unwind work: a step that fails goes to the error handler with
// its text and line, and when the user goes on, the procedure continues with
// its next step. Callers write straight-line code:
//
//   Procedure p("copydata");
//   STEP(p, "copy company.dbf") { return copyFile(a, b); };   // bool
//   STEP(p, "open company")     { return Table::open(...); }; // xbase::Status
//   STEP(p, "check folder")     { if (!ok) Procedure::raise(xbase::Err::FileNotFound, "No folder"); };
//
// A step fails when its body returns false, returns a failed xbase::Status,
// throws a std::exception (number 1098, its what()), or calls raise().
// The step's text is logged as the failing line, the procedure's name as the
// program, and the line of the STEP as the line number.
#pragma once

#include <QString>
#include <exception>
#include <type_traits>
#include <utility>

#include "errors/errhand.h"
#include "xbase/status.h"

namespace lumivel {

// Run as the last step of every procedure (when it goes out of scope): the
// table layer installs the durable commit of the open tables here, so what a
// procedure wrote is on the disk when it ends. Nothing runs until one is set.
using ProcedureEnd = xbase::Status (*)();
void setProcedureEnd(ProcedureEnd end);

class Procedure {
 public:
  explicit Procedure(QString name) : name_(std::move(name)) {}
  ~Procedure();
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;

  const QString& name() const { return name_; }
  int failures() const { return failures_; }  // steps that failed so far
  bool allOk() const { return failures_ == 0; }

  // Runs `body` as one step; true when it succeeded. Never throws.
  template <class F>
  bool step(int line, const QString& text, F&& body);

  // Fails the running step with an error of `kind` and `message` (throws the
  // failed xbase::Status, which the step that runs it catches).
  [[noreturn]] static void raise(xbase::Err kind, const QString& message) { throw failure(kind, message); }
  [[noreturn]] static void raise(xbase::Status status) { throw status; }

  // Hands a failure of the step at `line` to the handler (used by step()).
  void fail(int line, const QString& text, const xbase::Status& status);
  // The same for an error that carries more (file, column): its code line,
  // program and line become the step's.
  void fail(int line, const QString& text, ErrorInfo error);

  // Helper for the STEP macro: `p.at(line, text) << [&] { ... };`
  struct Pending {
    Procedure* proc;
    int line;
    QString text;
    template <class F>
    bool operator<<(F&& body) { return proc->step(line, text, std::forward<F>(body)); }
  };
  Pending at(int line, const QString& text) { return Pending{this, line, text}; }

 private:
  QString name_;
  int failures_ = 0;
};

// Error number of an exception that carries no number of its own.
inline constexpr int kExceptionErrorNumber = static_cast<int>(xbase::Err::StepFailed);

template <class F>
bool Procedure::step(int line, const QString& text, F&& body) {
  using R = std::invoke_result_t<F&>;
  try {
    if constexpr (std::is_void_v<R>) {
      body();
      return true;
    } else if constexpr (std::is_same_v<std::decay_t<R>, xbase::Status>) {
      xbase::Status s = body();
      if (s.ok()) return true;
      fail(line, text, s);
      return false;
    } else {
      if (static_cast<bool>(body())) return true;
      fail(line, text, xbase::Status(xbase::Err::StepFailed, "The step did not succeed."));
      return false;
    }
  } catch (const xbase::Status& e) {
    fail(line, text, e);
  } catch (const std::exception& e) {
    fail(line, text, xbase::Status(xbase::Err::StepFailed, e.what()));
  } catch (...) {
    fail(line, text, xbase::Status(xbase::Err::StepFailed, "Unknown error."));
  }
  return false;
}

}  // namespace lumivel

// STEP(p, "text") { body };  runs body as one step of procedure p.
#define STEP(proc, text) (proc).at(__LINE__, (text)) << [&]()
