#include "platform/shell.h"

#include <QProcess>
#include <QStandardPaths>

#include "platform/interaction.h"

namespace lumivel {

namespace {
QString& supportAddress() {
  static QString s = QStringLiteral("support@vantora.example");
  return s;
}
QString& webSite() {
  static QString s = QStringLiteral("https://www.vantora.example");
  return s;
}

QString& cityState() {
  static QString s = QStringLiteral("Springfield, IL");
  return s;
}
QString& appraiserSite() {
  static QString s = QStringLiteral("https://www.quistory.example");
  return s;
}
QList<SocialPage>& socialPages() {
  static QList<SocialPage> pages{
      {QStringLiteral("Vantora on the social network"), QStringLiteral("https://social.vantora.example/vantora")},
      {QStringLiteral("Vantora on the photo network"), QStringLiteral("https://photos.vantora.example/vantora")},
      {QStringLiteral("Vantora on the video network"), QStringLiteral("https://video.vantora.example/vantora")},
  };
  return pages;
}

QString encode(const QString& part, const QByteArray& keep) {
  QString p = part;
  p.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
  const QStringList lines = p.split('\n');
  QStringList out;
  out.reserve(lines.size());
  // toPercentEncoding leaves only the unreserved characters A-Z a-z 0-9 - . _ ~ as they are.
  for (const QString& line : lines) out << QString::fromLatin1(QUrl::toPercentEncoding(line, keep));
  return out.join(QStringLiteral("%0D%0A"));
}
}  // namespace

bool openWebAddress(const QString& address, QString* why) {
  return interaction().openUrl(QUrl::fromUserInput(address), why);
}

bool openWebAddress(const QString& address) {
  const QUrl url = QUrl::fromUserInput(address);
  QString why;
  if (interaction().openUrl(url, &why)) return true;
  interaction().messageBox(
      QStringLiteral("No web browser could be started to open %1.%2\n\n"
                     "Install a web browser (and the xdg-utils package), or open the address yourself.")
          .arg(url.toDisplayString(), why.isEmpty() ? QString() : QStringLiteral("\n\n") + why),
      MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Web page not opened"));
  return false;
}

bool openMailLink(const QUrl& mailto) {
  if (interaction().openUrl(mailto)) return true;
  interaction().messageBox(
      QStringLiteral("No mail program could be started to write the message to %1.\n\n"
                     "Install and set up a mail program (and the xdg-utils package), or write to that "
                     "address yourself.")
          .arg(mailto.path()),
      MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Email not started"));
  return false;
}

QString mailtoEncode(const QString& part) { return encode(part, {}); }

QString mailtoLink(const QString& to, const QString& subject, const QString& body) {
  return QStringLiteral("mailto:") + encode(to, "@") + QStringLiteral("?Subject=") + mailtoEncode(subject) +
         QStringLiteral("&Body=") + mailtoEncode(body);
}

QUrl mailtoUrl(const QString& to, const QString& subject, const QString& body) {
  return QUrl::fromEncoded(mailtoLink(to, subject, body).toLatin1(), QUrl::StrictMode);
}

bool startDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

bool controlPrinters() {
  struct Candidate {
    const char* program;
    QStringList args;
  };
  const Candidate candidates[] = {
      {"system-config-printer", {}},
      {"gnome-control-center", {QStringLiteral("printers")}},
      {"kcmshell6", {QStringLiteral("kcm_printer_manager")}},
      {"kcmshell5", {QStringLiteral("kcm_printer_manager")}},
  };
  for (const auto& c : candidates) {
    const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(c.program));
    if (!exe.isEmpty() && startDetached(exe, c.args)) return true;
  }
  if (interaction().openUrl(QUrl(QStringLiteral("http://localhost:631/")))) return true;
  interaction().messageBox(
      QStringLiteral("The printer settings could not be opened: no printer settings program and no web "
                     "browser was found.\n\nInstall your desktop's printer settings (for example "
                     "system-config-printer) or a web browser, or use the system's own settings."),
      MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Printer Setup"));
  return false;
}

QString supportEmail() { return supportAddress(); }
void setSupportEmail(const QString& address) { supportAddress() = address; }
QString makerWebSite() { return webSite(); }
void setMakerWebSite(const QString& address) { webSite() = address; }
QString makerCityState() { return cityState(); }
void setMakerCityState(const QString& text) { cityState() = text; }
QString appraiserWebSite() { return appraiserSite(); }
void setAppraiserWebSite(const QString& address) { appraiserSite() = address; }
QList<SocialPage> makerSocialPages() { return socialPages(); }
void setMakerSocialPages(const QList<SocialPage>& pages) { socialPages() = pages; }

}  // namespace lumivel
