// The platform shell: web addresses, mailto: links, detached OS commands.
#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <QUrl>

namespace lumivel {

// Opens a web address in the user's browser (through interaction().openUrl).
// When no browser starts the user is told; false then.
bool openWebAddress(const QString& address);
// The same without telling: false with the platform's reason in `why`, for
// callers that hand the failure to the error handler.
bool openWebAddress(const QString& address, QString* why);
// Opens a mailto: link in the user's mail program; when none starts the user
// is told and the result is false.
bool openMailLink(const QUrl& mailto);

// Percent-encodes one part of a mailto: link: UTF-8, every byte outside
// A-Z a-z 0-9 - . _ ~ escaped (so "&", "?", "#", "%", "=" and blanks are too);
// line breaks ("\n", "\r\n", "\r") become "%0D%0A".
QString mailtoEncode(const QString& part);

// "mailto:" + to + "?Subject=" + subject + "&Body=" + body, every part
// encoded with mailtoEncode ("@" in `to` is kept). Parts that are empty are
// still written, so the link always has both keys.
QString mailtoLink(const QString& to, const QString& subject, const QString& body);
// The link as a QUrl that keeps the encoding exactly.
QUrl mailtoUrl(const QString& to, const QString& subject, const QString& body);

// Starts `program` with `arguments` without waiting. False when it could not start.
bool startDetached(const QString& program, const QStringList& arguments = {});

// "control printers": the desktop's printer settings when one is installed
// (system-config-printer, gnome-control-center printers, kcmshell), else the
// local print server's page http://localhost:631 in the browser. When none
// of these starts the user is told; false then.
bool controlPrinters();

// The maker's addresses (installation settings; values set at start-up).
QString supportEmail();             // default "support@vantora.example"
void setSupportEmail(const QString& address);
QString makerWebSite();             // default "https://www.vantora.example"
void setMakerWebSite(const QString& address);
QString makerCityState();           // default "Springfield, IL"
void setMakerCityState(const QString& text);
// The appraiser-finding service's web site (default "https://www.quistory.example").
QString appraiserWebSite();
void setAppraiserWebSite(const QString& address);

// The maker's pages on three social networks ("Follow Us"), in the order
// their buttons stand.
struct SocialPage {
  QString network;  // shown as the button's tool tip
  QString address;
};
QList<SocialPage> makerSocialPages();
void setMakerSocialPages(const QList<SocialPage>& pages);

}  // namespace lumivel
