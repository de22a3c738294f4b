// Globals and placeholders, mailto: links, paths without case, known folders.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "platform/dates.h"
#include "platform/dbftext.h"
#include "platform/globals.h"
#include "platform/paths.h"
#include "platform/shell.h"

using namespace lumivel;

// Checks helpers that turn values into other values: placeholder expansion, mailto encoding, date
// texts, table text bytes and path lookup. Table-driven tests pair a _data slot, which lists the
// rows, with a slot of the same name that fetches one row and compares. Globals are reset before
// every row, and tests that change environment variables, the date locale or folder overrides
// clear them again, because that state is shared by the whole process.
class PlatformValuesTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { globals().reset(); }

  void placeholders_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << "Be sure your &_datafolder is mapped correctly."
                            << "Be sure your /srv/data is mapped correctly.";
    QTest::newRow("two, adjacent punctuation") << "&global,&_ownername." << "Sample,Ann Lee.";
    QTest::newRow("case of the name") << "&GLOBAL" << "Sample";
    QTest::newRow("screen variable") << "Updating &_appraisalname Collection........"
                                     << "Updating Coins Collection........";
    // An unknown name stays in the text, ampersand included, instead of becoming empty.
    QTest::newRow("unknown name kept") << "&_nosuchthing here" << "&_nosuchthing here";
    QTest::newRow("lone ampersand") << "Tom & Jerry && more &" << "Tom & Jerry && more &";
    // Expansion is a single pass: _quirk holds "&global", and scanning the inserted value again
    // would give "x Sample y".
    QTest::newRow("value with ampersand not re-expanded") << "x &_quirk y" << "x &global y";
    QTest::newRow("number") << "serial &_sn" << "serial 42";
    // The whole run of name characters is looked up, so "&globalx" must not become "Samplex".
    QTest::newRow("longer name is not a prefix match") << "&globalx" << "&globalx";
  }
  void placeholders() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    globals()._datafolder = "/srv/data";
    globals().global = "Sample";
    globals()._ownername = "Ann Lee";
    globals()._sn = 42;
    // These names are stored at run time through setValue, unlike the declared members above;
    // expansion must find both kinds.
    globals().setValue("_appraisalname", "Coins");
    globals().setValue("_quirk", "&global");
    QCOMPARE(expandPlaceholders(text), expected);
  }

  void namedAccessAndReset() {
    // Access by name ignores case and reaches the same storage as the declared member.
    globals().setValue("_DATAFOLDER", "/a");
    QCOMPARE(globals()._datafolder, QString("/a"));
    globals().setValue("_andor1", "AND");
    QCOMPARE(globals().value("_AndOr1").toString(), QString("AND"));
    QVERIFY(!globals().has("_never"));
    QCOMPARE(globals()._bcget, QColor(163, 230, 243));
    globals()._bcget = Qt::red;
    globals().reset();
    QCOMPARE(globals()._bcget, QColor(163, 230, 243));
    QCOMPARE(globals()._bclost, QColor(255, 255, 255));
    QVERIFY(globals()._datafolder.isEmpty());
    // Reset removes names added at run time, whereas declared members return to their defaults.
    QVERIFY(!globals().has("_andor1"));
  }

  void mailtoEncoding_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("blanks") << "No Company Name" << "No%20Company%20Name";
    QTest::newRow("reserved") << "a&b?c#d%e=f+g/h" << "a%26b%3Fc%23d%25e%3Df%2Bg%2Fh";
    QTest::newRow("LF") << "one\ntwo" << "one%0D%0Atwo";
    // The pair counts as one line break; encoding CR and LF separately would double the line.
    QTest::newRow("CRLF") << "one\r\ntwo" << "one%0D%0Atwo";
    QTest::newRow("CR") << "one\rtwo" << "one%0D%0Atwo";
    QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("Müller – €") << "M%C3%BCller%20%E2%80%93%20%E2%82%AC";
    QTest::newRow("unreserved stay") << "A-z_0.9~" << "A-z_0.9~";
    // Existing escapes are not recognised: each % becomes %25, so callers must pass plain text and
    // encode only once.
    QTest::newRow("already-escaped text is escaped again") << "%0D%0A" << "%250D%250A";
  }
  void mailtoEncoding() {
    QFETCH(QString, part);
    QFETCH(QString, encoded);
    QCOMPARE(mailtoEncode(part), encoded);
  }

  void mailtoLinkRoundTrips() {
    const QString subject = QString::fromUtf8("Report & more? #1 100% Zoë");
    const QString body = "Line one\nLine two: a=b&c=d";
    const QString link = mailtoLink("support@vantora.example", subject, body);
    QVERIFY(link.startsWith("mailto:support@vantora.example?Subject="));
    // The & and ? inside the subject and body must appear as %26 and %3F, or the link would be
    // split in the wrong places.
    QCOMPARE(link.count('&'), 1);  // only the separator before Body
    QCOMPARE(link.count('?'), 1);
    QVERIFY(!link.contains(' '));
    const QUrl url = mailtoUrl("support@vantora.example", subject, body);
    QVERIFY(url.isValid());
    // The URL is built from text that is already encoded, and it must not escape the % signs a
    // second time.
    QCOMPARE(QString::fromLatin1(url.toEncoded()), link);
    // A mail program decoding the query gets the texts back exactly.
    const QString query = link.mid(link.indexOf('?') + 1);
    // The query is split at & before decoding; decoding first would turn the subject's own & into
    // a separator.
    const QString subjectPart = query.section('&', 0, 0).mid(QString("Subject=").size());
    const QString bodyPart = query.section('&', 1, 1).mid(QString("Body=").size());
    QCOMPARE(QUrl::fromPercentEncoding(subjectPart.toLatin1()), subject);
    QCOMPARE(QUrl::fromPercentEncoding(bodyPart.toLatin1()), QString("Line one\r\nLine two: a=b&c=d"));
  }

  // One date format, the system's order and separator with four-digit years;
  // the C locale's spelled-out month gives way to the American order.
  void datesInTheSystemsFormat_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("dateTime");
    QTest::newRow("C") << QLocale::c() << "12/24/2026" << "12/24/2026 14:05:09";
    // Of these rows only this one uses a twelve-hour clock, so 14:05:09 becomes 02:05:09 PM.
    QTest::newRow("American") << QLocale(QLocale::English, QLocale::UnitedStates) << "12/24/2026"
                              << "12/24/2026 02:05:09 PM";
    QTest::newRow("British") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "24/12/2026"
                             << "24/12/2026 14:05:09";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "24.12.2026" << "24.12.2026 14:05:09";
    QTest::newRow("Swedish") << QLocale(QLocale::Swedish, QLocale::Sweden) << "2026-12-24" << "2026-12-24 14:05:09";
  }
  void datesInTheSystemsFormat() {
    QFETCH(QLocale, locale);
    QFETCH(QString, date);
    QFETCH(QString, dateTime);
    setDateLocaleForTesting(&locale);
    const QString d = dateText(QDate(2026, 12, 24));
    const QString t = dateTimeText(QDateTime(QDate(2026, 12, 24), QTime(14, 5, 9)));
    const QString early = dateText(QDate(2026, 1, 5));
    // The override points to a local variable. It is removed before the first comparison because a
    // failing QCOMPARE returns at once and would leave a dangling pointer behind.
    setDateLocaleForTesting(nullptr);
    QCOMPARE(d, date);
    QCOMPARE(t, dateTime);
    // Day and month keep their leading zero in every locale: 5 January must contain both "01" and
    // "05".
    QVERIFY2(early.contains(QLatin1String("01")) && early.contains(QLatin1String("05")), qPrintable(early));
    QCOMPARE(dateText(QDate()), QString());
  }

  void tableTextIsWindows1252() {
    const QString text = QString::fromUtf8("Zoë’s €5 “coin” – Œuvre");
    const std::string bytes = toDbf(text);
    // The literals are split because a hex escape takes every hex digit that follows: "\x80"
    // joined to "5" would be read as \x805.
    QCOMPARE(QByteArray::fromStdString(bytes), QByteArray("Zo\xEB\x92s \x80" "5 \x93" "coin\x94 \x96 \x8C" "uvre"));
    QCOMPARE(fromDbf(bytes), text);
    // Characters outside the code page are lost, one question mark for each.
    QCOMPARE(toDbf(QString::fromUtf8("日本")), std::string("??"));
    // Byte 0x81 has no character in Windows-1252 and passes through as the code point of the same
    // number.
    QCOMPARE(fromDbf(std::string("\x81", 1)), QString(QChar(0x81)));
  }

  void resolveWithoutCase() {
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkpath("Sample/Pics"));
    QFile f(tmp.path() + "/Sample/OBJECT.DBF");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Backslashes work as separators, and the result carries the spelling found on disk, not the
    // one asked for.
    QCOMPARE(resolvePath(tmp.path(), "sample\\object.dbf"), tmp.path() + "/Sample/OBJECT.DBF");
    QCOMPARE(resolvePath(tmp.path(), "SAMPLE/pics"), tmp.path() + "/Sample/Pics");
    // Separators at the end of the base and around the relative part are dropped, so none is
    // doubled or left trailing.
    QCOMPARE(resolvePath(tmp.path() + "/", "\\sample\\"), tmp.path() + "/Sample");
    // Missing parts keep the spelling given, below the last existing folder.
    QCOMPARE(resolvePath(tmp.path(), "sample\\New\\x.dbf"), tmp.path() + "/Sample/New/x.dbf");
    QCOMPARE(resolvePath(tmp.path() + "/SAMPLE/object.dbf"), tmp.path() + "/Sample/OBJECT.DBF");
    QVERIFY(existsNoCase(tmp.path(), "Sample\\Object.Dbf"));
    QVERIFY(!existsNoCase(tmp.path(), "Sample\\labels.dbf"));
    globals()._datafolder = tmp.path();
    QCOMPARE(dataPath("sample"), tmp.path() + "/Sample");
  }

  void knownFoldersOverride() {
    qputenv("LUMIVEL_DOCUMENTS", "/tmp/docs-env/");
    QCOMPARE(knownFolder(KnownFolder::Documents), QString("/tmp/docs-env"));
    setFolderOverride(KnownFolder::Documents, "/tmp/docs-setting");
    // Here the folder set in the program wins over the environment variable, which is still set.
    QCOMPARE(knownFolder(KnownFolder::Documents), QString("/tmp/docs-setting"));
    // An empty string removes the override.
    setFolderOverride(KnownFolder::Documents, "");
    qunsetenv("LUMIVEL_DOCUMENTS");
    QVERIFY(knownFolder(KnownFolder::Documents) != "/tmp/docs-env");

    qunsetenv("LUMIVEL_NETWORK_CONFIG");
    QCOMPARE(networkConfigPath(), QString("/etc/Vantora Configuration/network.dbf"));
    setNetworkConfigPath("/tmp/net/network.dbf");
    QCOMPARE(networkConfigPath(), QString("/tmp/net/network.dbf"));
    qputenv("LUMIVEL_NETWORK_CONFIG", "/tmp/env/network.dbf");
    // The order is the reverse of knownFolder: for the network configuration the environment
    // variable beats the path that was set.
    QCOMPARE(networkConfigPath(), QString("/tmp/env/network.dbf"));
    qunsetenv("LUMIVEL_NETWORK_CONFIG");
    setNetworkConfigPath("");

    qputenv("LUMIVEL_INSTALL_DIR", "/opt/inst/");
    QCOMPARE(installationFolder(), QString("/opt/inst"));
    qunsetenv("LUMIVEL_INSTALL_DIR");
    // Without the variable there is still a fallback folder.
    QVERIFY(!installationFolder().isEmpty());
  }
};

QTEST_GUILESS_MAIN(PlatformValuesTest)
#include "platform_values_test.moc"
