// First-run seeding, the template copy and the table layouts, checked on the
// installation folder the build makes.
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "data/schema.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "data_support.h"
#include "errors/errhand.h"
#include "../status_check.h"

using namespace lumivel;
using datatest::DataFolder;

namespace {

QString lower(const std::string& s) { return QString::fromStdString(s).toLower(); }

// Every field and tag of `t` as the layout defines them.
void compareWithLayout(const QString& path, const data::TableSchema& s) {
  auto t = datatest::open(path);
  QVERIFY2(t, qPrintable(path));
  QCOMPARE(int(t->fields().size()), int(s.fields.size()));
  for (size_t i = 0; i < s.fields.size(); ++i) {
    const auto& want = s.fields[i];
    const auto& got = t->fields()[i];
    QCOMPARE(lower(got.name), lower(want.name));
    QCOMPARE(char(got.type), char(want.type));
    if (want.length) QCOMPARE(int(got.length), int(want.length));
    if (want.type == xbase::FieldType::Numeric) QCOMPARE(int(got.decimals), int(want.decimals));
  }
  QStringList gotTags, wantTags;
  for (const auto& tg : t->tags()) gotTags << lower(tg.name) + "=" + lower(tg.expression);
  for (const auto& tg : s.tags) wantTags << lower(tg.name) + "=" + lower(tg.expression);
  gotTags.sort();
  wantTags.sort();
  QCOMPARE(gotTags, wantTags);
}

QStringList imagePaths(const QString& objectDbf) {
  QStringList out;
  auto t = datatest::open(objectDbf);
  if (!t) return out;
  for (MUST(t->goTop()); !t->eof(); MUST(t->skip()))
    for (const char* f : {"image1", "image2", "image3"}) out << data::fromTableText(t->getMemo(f)).trimmed();
  return out;
}

}  // namespace

class DataSeedingTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY2(QFileInfo::exists(installationFile("default/company.dbf")),
             "the installation folder is built by the target lumivel_installation");
  }

  // A first run makes the folder layout and every seeded table with the
  // layout the rest of the program relies on.
  void firstRunBuildsTheLayout() {
    DataFolder d;
    data::copydata();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QVERIFY(QFileInfo(d.data()).isDir());
    for (const char* f : {"sharedfiles", "default", "sample"}) QVERIFY(QFileInfo(d.path(f)).isDir());

    for (const auto& name : data::seededSharedTables()) {
      const auto* s = data::schema(name);
      for (const auto& ext : s->extensions())
        QVERIFY2(QFileInfo::exists(d.path("sharedfiles/" + QString::fromStdString(name + "." + ext))),
                 (name + "." + ext).c_str());
      compareWithLayout(d.path("sharedfiles/" + QString::fromStdString(name) + ".dbf"), *s);
    }
    for (const auto& name : data::collectionTables()) {
      compareWithLayout(d.path("sample/" + QString::fromStdString(name) + ".dbf"), *data::schema(name));
      compareWithLayout(d.path("default/" + QString::fromStdString(name) + ".dbf"), *data::schema(name));
    }
    // Neither the error log nor a transfer table is seeded.
    QVERIFY(!QFileInfo::exists(d.path("sharedfiles/errorlog.dbf")));
    QVERIFY(!QFileInfo::exists(d.path("sample/transfer.dbf")));

    // Content: a real Sample collection and the starting lists.
    QVERIFY(datatest::liveCount(d.path("sample/object.dbf")) >= 12);
    QVERIFY(QDir(d.path("sample")).entryList({"*.jpg"}).size() >= 12);
    QCOMPARE(datatest::liveCount(d.path("default/object.dbf")), 0);
    QCOMPARE(datatest::liveCount(d.path("sharedfiles/company.dbf")), 1);
    QCOMPARE(datatest::liveCount(d.path("sharedfiles/prof.dbf")), 1);
    for (const char* t : {"category", "scategory", "location", "expcat", "exptype"})
      QVERIFY2(datatest::liveCount(d.path(QString("sharedfiles/%1.dbf").arg(t))) >= 5, t);
    QVERIFY(datatest::liveCount(d.path("sharedfiles/words1.dbf")) > 20000);
    QVERIFY(datatest::liveCount(d.path("sharedfiles/words2.dbf")) > 10000);
    QVERIFY(datatest::liveCount(d.path("sharedfiles/words3.dbf")) > 1000);

    // The sample objects have their texts, amounts and lists filled.
    auto object = datatest::open(d.path("sample/object.dbf"));
    for (MUST(object->goTop()); !object->eof(); MUST(object->skip())) {
      QVERIFY(!object->getMemo("descriptio").empty());
      QVERIFY(!object->trimmed("category").empty());
      QVERIFY(!object->trimmed("subcat").empty());
      QVERIFY(!object->trimmed("location").empty());
      QVERIFY(object->getNumber("value") > 0);
      QVERIFY(object->getNumber("cost") > 0);
    }
    auto prof = datatest::open(d.path("sharedfiles/prof.dbf"));
    MUST(prof->goTop());
    for (int i = 1; i <= 8; ++i) QVERIFY(!prof->getMemo("s" + std::to_string(i)).empty());
  }

  // The template's picture paths name another machine's folder; seeding
  // points each at the copied picture, and empty paths stay empty.
  void seedingRewritesThePicturePaths() {
    const QStringList before = imagePaths(installationFile("sample/object.dbf"));
    QVERIFY(before.filter("C:\\").size() >= 12);  // the fixture shows the fault it guards

    DataFolder d;
    data::copydata();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    const QStringList after = imagePaths(d.path("sample/object.dbf"));
    QCOMPARE(after.size(), before.size());
    int filled = 0;
    for (int i = 0; i < after.size(); ++i) {
      if (before[i].isEmpty()) {
        QVERIFY(after[i].isEmpty());
        continue;
      }
      ++filled;
      const QString name = before[i].section('\\', -1);
      QCOMPARE(after[i], d.path("sample/" + name));
      QVERIFY2(QFileInfo::exists(after[i]), qPrintable(after[i]));
    }
    QVERIFY(filled >= 12);
    QVERIFY(after.count(QString()) > 0);  // some objects have fewer than three pictures
  }

  // Paths of any platform lose their folder, not their name.
  void rewriteTakesTheNameFromAnyPath() {
    DataFolder d;
    data::copydata();
    const QString dbf = d.path("sample/object.dbf");
    {
      auto t = datatest::open(dbf, xbase::OpenMode::Exclusive);
      MUST(t->goTop());
      QVERIFY(t->replace("image1", std::string("/home/someone/pics/teapot.jpg")).ok());
      QVERIFY(t->replace("image2", std::string("\\\\server\\share\\Sample\\back.jpg")).ok());
      QVERIFY(t->replace("image3", std::string("   ")).ok());
      QVERIFY(t->flush().ok());
    }
    QVERIFY(data::rewritePicturePaths(dbf, "/new/place"));
    auto t = datatest::open(dbf);
    MUST(t->goTop());
    QCOMPARE(QString::fromStdString(t->getMemo("image1")), QString("/new/place/teapot.jpg"));
    QCOMPARE(QString::fromStdString(t->getMemo("image2")), QString("/new/place/back.jpg"));
    QCOMPARE(QString::fromStdString(t->getMemo("image3")).trimmed(), QString());
  }

  // The paths are table text (Windows-1252): a data folder with accents is
  // written so that the form reads it back; one the code page cannot hold
  // is reported and the paths stay as they were.
  void rewriteWritesTableText_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("accents") << "/home/josé/Données" << true;
    QTest::newRow("outside the code page") << "/home/user/收藏" << false;
  }
  void rewriteWritesTableText() {
    QFETCH(QString, folder);
    QFETCH(bool, rewritten);
    DataFolder d;
    data::copydata();
    const QString dbf = d.path("sample/object.dbf");
    const QString before = imagePaths(dbf).value(0);
    QVERIFY(!before.isEmpty());
    QCOMPARE(data::rewritePicturePaths(dbf, folder), rewritten);
    QCOMPARE(d.errors.size(), rewritten ? 0 : 1);
    const QString after = imagePaths(dbf).value(0);
    QCOMPARE(after, rewritten ? folder + "/" + before.section('/', -1) : before);
  }

  // Seeding again after only Sample was removed restores Sample and leaves
  // the owner's shared tables and template alone, whatever the case of the
  // folder names.
  void reseedKeepsTheOwnersTables() {
    DataFolder d;
    data::copydata();
    {
      auto company = datatest::open(d.path("sharedfiles/company.dbf"), xbase::OpenMode::Exclusive);
      MUST(company->goTop());
      QVERIFY(company->replace("firstname", std::string("Olivia")).ok());
      QVERIFY(company->replace("lastdb", std::string("COINS")).ok());
      auto cat = datatest::open(d.path("sharedfiles/category.dbf"), xbase::OpenMode::Exclusive);
      QVERIFY(cat->appendBlank().ok());
      QVERIFY(cat->replace("category", std::string("Netsuke")).ok());
    }
    const int categories = datatest::liveCount(d.path("sharedfiles/category.dbf"));
    const QByteArray company = datatest::digest(d.path("sharedfiles/company.dbf"));
    const QByteArray templ = datatest::digest(d.path("default/preferences.dbf"));
    QVERIFY(QDir(d.path("sample")).removeRecursively());
    QVERIFY(QDir().rename(d.path("sharedfiles"), d.path("SharedFiles")));
    QVERIFY(QDir().rename(d.path("default"), d.path("DEFAULT")));

    data::copydata();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QStringList folders = QDir(d.data()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    folders.sort(Qt::CaseSensitive);
    QCOMPARE(folders, (QStringList{"DEFAULT", "SharedFiles", "sample"}));
    QCOMPARE(datatest::digest(d.path("SharedFiles/company.dbf")), company);
    QCOMPARE(datatest::digest(d.path("DEFAULT/preferences.dbf")), templ);
    QCOMPARE(datatest::liveCount(d.path("SharedFiles/category.dbf")), categories);
    QVERIFY(datatest::liveCount(d.path("sample/object.dbf")) >= 12);
  }

  // A shared table that lost its .dbf is copied whole, so a stale index or
  // memo file of it cannot survive next to the new table.
  void missingSharedTableIsCopiedWhole() {
    DataFolder d;
    data::copydata();
    QVERIFY(QFile::remove(d.path("sharedfiles/expense.dbf")));
    QFile stale(d.path("sharedfiles/expense.cdx"));
    QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stale.write("not an index");
    stale.close();
    data::copydata();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QCOMPARE(datatest::digest(d.path("sharedfiles/expense.cdx")),
             datatest::digest(installationFile("default/expense.cdx")));
    QVERIFY(datatest::open(d.path("sharedfiles/expense.dbf")));
  }

  // A server data folder (no Documents lookup) without Sample is seeded in
  // place; no maker folder is made anywhere.
  void networkDataFolderIsSeededInPlace() {
    DataFolder d;
    globals()._datatop.clear();
    globals()._datafolder = d.dir.filePath("server/lumivel");
    QVERIFY(QDir().mkpath(globals()._datafolder));
    data::copydata();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QVERIFY(QFileInfo::exists(d.dir.filePath("server/lumivel/sample/object.dbf")));
    QVERIFY(QFileInfo::exists(d.dir.filePath("server/lumivel/sharedfiles/company.dbf")));
    QCOMPARE(QDir(d.dir.filePath("server")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"lumivel"});
    QVERIFY(!QFileInfo::exists(d.dir.filePath("Documents/Vantora Software Inc")));
  }

  // A data folder that cannot be made is reported once; nothing is written.
  void unmakeableDataFolderIsReported() {
    DataFolder d;
    QFile blocker(d.dir.filePath("Documents/Vantora Software Inc"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the folder belongs
    blocker.close();
    data::copydata();
    QCOMPARE(d.errors.size(), 2);  // the maker folder and the data folder
    QVERIFY(d.errors.last().message.contains("cannot be made"));
    QVERIFY(QFileInfo(blocker.fileName()).isFile());
  }

  // A new collection gets the template's three tables and nothing else.
  void copydata3CopiesTheTemplate() {
    DataFolder d;
    data::copydata();
    QVERIFY(QDir().mkpath(d.path("COINS")));
    globals().setValue("na", "COINS");
    data::copydata3();
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errorText()));
    QStringList files = QDir(d.path("COINS")).entryList(QDir::Files);
    files.sort();
    QCOMPARE(files, (QStringList{"labels.dbf", "object.cdx", "object.dbf", "object.fpt",
                                 "preferences.dbf", "preferences.fpt"}));
    QCOMPARE(datatest::digest(d.path("COINS/preferences.dbf")), datatest::digest(d.path("default/preferences.dbf")));
    QCOMPARE(datatest::liveCount(d.path("COINS/object.dbf")), 0);

    // A name that would lead out of the data folder copies nothing.
    const QString outside = QFileInfo(d.data()).path() + "/elsewhere";
    QVERIFY(QDir().mkpath(outside));
    data::copydata3("../elsewhere");
    QCOMPARE(d.errors.size(), 1);
    QVERIFY(QDir(outside).entryList(QDir::Files).isEmpty());
  }

  // A failed copy leaves the target as it was.
  void failedCopyKeepsTheTarget() {
    QTemporaryDir dir;
    QFile target(dir.filePath("t.dbf"));
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("keep me");
    target.close();
    const xbase::Status s = data::copyFileReplacing(dir.filePath("missing.dbf"), target.fileName());
    QVERIFY(!s.ok());
    QCOMPARE(s.number(), 1104);
    QVERIFY(messageOf(s).contains("missing.dbf"));
    QCOMPARE(datatest::digest(target.fileName()), QCryptographicHash::hash("keep me", QCryptographicHash::Sha1));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"t.dbf"});
  }

  // A table whose memo file cannot be written (a disk that fills up) is
  // copied not at all: no table without its memo or index is left behind,
  // nor any temporary file, and the other tables are still copied.
  void tableIsCopiedWholeOrNotAtAll() {
    DataFolder d;
    data::copydata();
    QVERIFY(QDir().mkpath(d.path("COINS")));
    QFile memo(d.path("default/object.fpt"));
    QVERIFY(memo.open(QIODevice::Append));
    memo.write(QByteArray(256 * 1024, '\0'));
    memo.close();

    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    data::copydata3("COINS");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    QCOMPARE(d.errors.size(), 1);
    QVERIFY2(d.errors.first().message.contains("object.fpt"), qPrintable(d.errorText()));
    QStringList files = QDir(d.path("COINS")).entryList(QDir::Files);
    files.sort();
    const QStringList expected{"labels.dbf", "preferences.dbf", "preferences.fpt"};
    QCOMPARE(files, expected);
  }

  // A write the system refuses half-way (here a file-size limit, as a full
  // disk would) names the system's reason, not the cancelled temporary file,
  // and leaves the target as it was.
  void copyStoppedByTheSystemSaysWhy() {
    QTemporaryDir dir;
    QFile source(dir.filePath("big.dbf"));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write(QByteArray(256 * 1024, 'x'));
    source.close();
    QFile target(dir.filePath("t.dbf"));
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("keep me");
    target.close();

    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Not a multiple of the copy's chunk: the write that meets the limit is
    // cut short rather than refused, as on a disk that fills up.
    small.rlim_cur = 100 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const xbase::Status s = data::copyFileReplacing(source.fileName(), target.fileName());
    const QString error = messageOf(s);
    const bool copied = s.ok();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    QVERIFY(!copied);
    QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(error));
    QVERIFY2(!error.contains("canceled", Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(datatest::digest(target.fileName()), QCryptographicHash::hash("keep me", QCryptographicHash::Sha1));
    const QStringList files{"big.dbf", "t.dbf"};
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files);
  }

  // The widths, types and tags the tables are known by to other programs
  // (written out here, not taken from the layouts): "C20" a fixed width,
  // "C<=30" a width up to 30, "N9.0" width and decimals, "N.2" two decimals.
  void fixedLayoutsOfTheTables() {
    const char* const fields[] = {
        "object: id N9.0, id_own C20, app_id C<=30, category C<=40, subcat C<=40, location C<=40, value Y, cost Y,"
        " descriptio M, type M, material M, measure M, inscript M, features M, title M, subject M, date M, maker M,"
        " condition M, provenance M, origin M, flex1 M, flex8 M, image1 M, image2 M, image3 M, image1c M, image2c M,"
        " image3c M",
        "preferences: rep_title C<=50, sum_title C<=50, footer C<=65, p_app_id L, p_app_nam L, p_app_comp L,"
        " p_app_ph L, p_app_fax L, p_app_mail L, p_app_web L, p_newpage L, p_itm_obj L, use_sub L, use_number L,"
        " draft L, img_loc M, show_prof L",
        "labels: desc C15, type C15, material C15, measure C15, inscript C15, features C15, title C15, subject C15,"
        " date C15, maker C15, condition C15, provenance C15, origin C15, flex1 C15, flex2 C15, flex3 C15, flex4 C15,"
        " flex5 C15, flex6 C15, flex7 C15, flex8 C15, cat C, scat C",
        "transfer: date T, objects N4.2, appraisal C30, desc C40, pict M, ver C10, artist M, inc_pict L, inc_apict L",
        "company: orgname C40, firstname C15, lastname C20, suffix C10, address M, city C30, state C2,"
        " postalcode C10, country C15, workphone C14, homephone C14, fax C14, emailname C, website M, affiliate C,"
        " lastdb C<=30, collection L, show_prof L, multi L",
        "database: database C30, descript C<=40",
        "category: category C40, cat_desc C",
        "scategory: category C40, cat_desc C",
        "location: location C40, loc_desc C",
        "expcat: categoryid C15, desc C",
        "exptype: expenstype C20, desc C",
        "expense: expenseid N, employeeid C15, app_id C, categoryid C, expenstype C, purposeexp M, amtspent N.2,"
        " descexpens M, datepurch D, datesubmit D, advamount N.2, pymtmethod C15",
        "errorlog: datetime T, error C5, message M, message1 M, program C50, lineno C5, what M",
        "prof: s1 M, s2 M, s3 M, s4 M, s5 M, s6 M, s7 M, s8 M, update I",
        "words1: word C8", "words2: word C12", "words3: word C",
        "dirtemp: filename C50, size N9.0, date D, time C20, attrib C10",
        "network: location C",
    };
    const char* const tags[] = {
        "object: id=id, id_own=upper(id_own), category=category, catsub=category+subcat, serialno=serialno,"
        " value=value, app_id=app_id",
        "company: orgname=orgname", "database: database=database", "category: category=category",
        "scategory: category=category", "location: location=location", "expcat: categoryid=categoryid",
        "exptype: expenstype=expenstype", "expense: expenseid=expenseid", "errorlog: datetime=datetime",
        "words1: text=word", "words2: text=word", "words3: text=word",
    };
    const QMap<QChar, xbase::FieldType> types{
        {'C', xbase::FieldType::Character}, {'N', xbase::FieldType::Numeric}, {'M', xbase::FieldType::Memo},
        {'L', xbase::FieldType::Logical},   {'Y', xbase::FieldType::Currency}, {'T', xbase::FieldType::DateTime},
        {'D', xbase::FieldType::Date},      {'I', xbase::FieldType::Integer}};
    for (const char* line : fields) {
      const QString l = QString::fromLatin1(line);
      const QString table = l.section(':', 0, 0);
      const auto* s = data::schema(table.toStdString());
      QVERIFY2(s, qPrintable(table));
      for (const QString& item : l.section(':', 1).split(',')) {
        const QString name = item.trimmed().section(' ', 0, 0);
        const QString kind = item.trimmed().section(' ', 1, 1);
        const QString where = table + "." + name + " " + kind;
        const auto* f = s->field(name.toStdString());
        QVERIFY2(f, qPrintable(where + ": missing"));
        QVERIFY2(f->type == types.value(kind.at(0)), qPrintable(where));
        const QString size = kind.mid(1);
        if (size.startsWith("<="))
          QVERIFY2(f->length <= size.mid(2).toInt(), qPrintable(where));
        else if (size.startsWith('.'))
          QVERIFY2(f->decimals == size.mid(1).toInt(), qPrintable(where));
        else if (!size.isEmpty()) {
          QVERIFY2(f->length == size.section('.', 0, 0).toInt(), qPrintable(where));
          if (size.contains('.')) QVERIFY2(f->decimals == size.section('.', 1).toInt(), qPrintable(where));
        }
      }
    }
    for (const char* line : tags) {
      const QString l = QString::fromLatin1(line);
      const auto* s = data::schema(l.section(':', 0, 0).toStdString());
      QStringList want, got;
      for (const QString& item : l.section(':', 1).split(',')) want << item.trimmed();
      for (const auto& tg : s->tags) got << lower(tg.name) + "=" + lower(tg.expression).remove(' ');
      want.sort();
      got.sort();
      QCOMPARE(got, want);
    }
    // Memos and tags decide the files: labels, dirtemp and network are a .dbf alone.
    for (const char* alone : {"labels", "dirtemp", "network"})
      QCOMPARE(data::schema(alone)->extensions(), std::vector<std::string>{"dbf"});
    QCOMPARE(data::schema("preferences")->extensions(), (std::vector<std::string>{"dbf", "fpt"}));
    QCOMPARE(data::schema("company")->extensions(), (std::vector<std::string>{"dbf", "cdx", "fpt"}));
  }

  // Every layout can be created, and the files match the layout.
  void everyLayoutCanBeCreated() {
    QTemporaryDir dir;
    for (const auto& s : data::tables()) {
      QVERIFY2(data::createTable(s.name, dir.path().toStdString()).ok(), s.name.c_str());
      compareWithLayout(dir.filePath(QString::fromStdString(s.name) + ".dbf"), s);
      for (const auto& ext : s.extensions())
        QVERIFY(QFileInfo::exists(dir.filePath(QString::fromStdString(s.name + "." + ext))));
    }
    QVERIFY(data::createTable("nosuchtable", dir.path().toStdString()).is(xbase::Err::InvalidArgument));
    for (const auto& s : data::tables())
      for (const auto& f : s.fields) QVERIFY2(f.name.size() <= 10, f.name.c_str());
  }

  // Another reader (python3-dbfread) reads the seeded tables with the same
  // fields, records and memo texts.
  void seededTablesReadByDbfread() {
    if (!QFileInfo::exists(LUMIVEL_PYTHON)) QSKIP("python3 is not installed");
    DataFolder d;
    data::copydata();
    QProcess py;
    py.start(LUMIVEL_PYTHON, {LUMIVEL_DBFREAD_SCRIPT, d.data()});
    QVERIFY(py.waitForFinished(120000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    const QJsonObject all = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    QVERIFY(!all.isEmpty());
    for (auto it = all.begin(); it != all.end(); ++it) {
      const QString rel = it.key();
      const QJsonObject o = it.value().toObject();
      const auto* s = data::schema(QFileInfo(rel).completeBaseName().toStdString());
      QVERIFY2(s, qPrintable(rel));
      QStringList want;
      for (const auto& f : s->fields) want << QString::fromStdString(f.name).toUpper();
      QStringList got;
      for (const auto& v : o["fields"].toArray()) got << v.toString();
      QCOMPARE(got, want);
      QCOMPARE(o["records"].toInt(), datatest::liveCount(d.path(rel)));
    }
    const QJsonObject object = all["sample/object.dbf"].toObject();
    auto t = datatest::open(d.path("sample/object.dbf"));
    MUST(t->goTop());
    QCOMPARE(object["first_descriptio"].toString(), QString::fromStdString(t->getMemo("descriptio")));
    QCOMPARE(object["first_image1"].toString(), QString::fromStdString(t->getMemo("image1")));
    QCOMPARE(object["first_value"].toDouble(), t->getNumber("value"));
  }
};

QTEST_MAIN(DataSeedingTest)
#include "data_seeding_test.moc"
