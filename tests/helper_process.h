// Test helper: a second copy of the running test program, as another
// workstation, started with `args` (its main() answers them). ok() when it
// started and printed `readyWord` (it holds what the test needs from then
// on); closing its standard input, as the destructor does, lets it end.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

namespace lumivel::testing {

class HelperProcess {
 public:
  HelperProcess(const QStringList& args, const QByteArray& readyWord) {
    p_.setProgram(QCoreApplication::applicationFilePath());
    p_.setArguments(args);
    p_.start();
    ok_ = p_.waitForStarted(10000) && p_.waitForReadyRead(10000) && p_.readAllStandardOutput().contains(readyWord);
  }
  ~HelperProcess() {
    p_.closeWriteChannel();
    if (!p_.waitForFinished(10000)) p_.kill();
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  bool ok() const { return ok_; }

 protected:
  QProcess& process() { return p_; }

 private:
  QProcess p_;
  bool ok_ = false;
};

}  // namespace lumivel::testing
