// The register of reference standards: the uncertainty of an entry in every unit, broken entries
// named by their key, expiry, and the user's folder over the system's.
#include "ReferenceRegister.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// kGood is a complete entry with all six required keys and no k line, so reading it gives the
// default k of 2.0. Each broken_data row changes one part of it, and expiry reads it unchanged.
// Its dates give a year from calibration, with 2026-03-11 as the last good day.
const QByteArray kGood = "name = DPI 620\n"
                         "serial = 1234\n"
                         "certificate = C-1\n"
                         "calibrated = 2025-03-12\n"
                         "due = 2026-03-11\n"
                         "uncertainty = 0.01% rdg + 0.005 kPa\n";

// Parent folders are made first, because rows go under rows/<data tag>/ and into the register
// folders that init() removes. The result is true only when the file opens and every byte of
// contents is written, so a short write fails the calling QVERIFY.
bool Write(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// Entry builds a valid entry in which only name and serial vary. The folder tests use the serial
// to tell which folder's copy a lookup returned. Its due date of 2030-01-01 is left unchecked
// here.
QByteArray Entry(const QByteArray& name, const QByteArray& serial) {
    return "name = " + name + "\nserial = " + serial +
           "\ncertificate = C\ncalibrated = 2025-01-01\ndue = 2030-01-01\nuncertainty = 1 Pa\n";
}

// Values builds the key map that AddReference takes. Its "0.02% rdg" is what add() later reads
// back as shareOfReading 0.0002, that is 0.02 / 100. Each add_data row changes at most one key of
// it.
QMap<QString, QString> Values(const QString& name) {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("serial"), QStringLiteral("77")},
            {QStringLiteral("certificate"), QStringLiteral("C-9")},
            {QStringLiteral("calibrated"), QStringLiteral("2025-03-12")},
            {QStringLiteral("due"), QStringLiteral("2026-03-11")},
            {QStringLiteral("uncertainty"), QStringLiteral("0.02% rdg")}};
}

} // namespace

// Runs the register against folders inside one temporary home. initTestCase points the XDG
// variables there, and init empties the user and system register folders before each function and
// row.
class TestReferenceRegister : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void uncertainty_data();
    void uncertainty();
    void read_data();
    void read();
    void broken_data();
    void broken();
    void expiry_data();
    void expiry();
    void userOverSystem();
    void add_data();
    void add();

private:
    // User is the register folder under XDG_CONFIG_HOME as set in initTestCase. ReferenceFolders
    // must list it first, which is what lets a user file hide a system file of the same name.
    QString User() const { return home_.filePath(QStringLiteral("config/vesk/references")); }
    // A file of the row's own: QSettings keeps what it read of a path until the file's time or
    // size changes, and rows written within one clock tick may keep both.
    QString RowFile(const QString& name) const {
        return home_.filePath(QStringLiteral("rows/%1/%2").arg(QTest::currentDataTag(), name));
    }
    // contents as the row's file name, read.
    ReferenceEntry ReadRow(const QString& name, const QByteArray& contents) const;
    // System is the register folder under the single XDG_DATA_DIRS entry. Error texts in
    // userOverSystem and add_data embed this path.
    QString System() const { return home_.filePath(QStringLiteral("system/vesk/references")); }
    // home_ lives as long as the test object, so every file written by any row stays under one
    // directory that is removed at the end.
    QTemporaryDir home_;
};

// ReadRow writes the contents to the row's own file, then reads it. On either failure it only
// warns and returns a default entry. The row's QCOMPAREs then fail with a mismatch instead of the
// read aborting.
ReferenceEntry TestReferenceRegister::ReadRow(const QString& name,
                                              const QByteArray& contents) const {
    const QString path = RowFile(name);
    ReferenceEntry entry;
    QString error;
    if (!Write(path, contents) || !ReadReference(path, &entry, &error))
        qWarning("%s", qPrintable(error));
    return entry;
}

// The variables are set before the first call to ReferenceFolders. The two checks then confirm the
// user folder comes first and the system folder is searched, which userOverSystem and add rely on.
void TestReferenceRegister::initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(home_.filePath(QStringLiteral("system"))));
    QCOMPARE(ReferenceFolders().constFirst(), User());
    QVERIFY(ReferenceFolders().contains(System()));
}

// init empties both register folders before every test function and every data row, so the PACE
// and Broken files from userOverSystem or an earlier add row never carry over. RowFile files are
// not removed; each row's data tag keeps them apart.
void TestReferenceRegister::init() {
    for (const QString& folder : {User(), System()})
        QDir(folder).removeRecursively();
}

// Each row gives the uncertainty text, the device unit code and a reading p in that unit. expanded
// is the expected expanded uncertainty in the same unit, and why is a fragment the refusal reason
// must contain.
void TestReferenceRegister::uncertainty_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("unit"); // the device's
    QTest::addColumn<double>("p");
    QTest::addColumn<double>("expanded"); // NaN: refused
    QTest::addColumn<QString>("why");
    // NaN marks refused rows, and uncertainty() tests it with std::isnan, since NaN never compares
    // equal to itself.
    const double refused = std::nan("");
    // Unit codes: 0 MPa, 1 kPa, 2 Pa, 3 kgf/m², 4 kgf/cm², 5 mmHg, 6 bar, 7 psi.
    QTest::newRow("both terms") << "0.01% rdg + 0.005 kPa" << 1 << 1000.0 << 0.105 << "";
    // The constant may come first and "RDG" may be upper case. With p = -1000 the share is still
    // 0.01% of 1000, or 0.1, so the result stays 0.1 + 0.005 = 0.105.
    QTest::newRow("either order, a vacuum counts by size")
        << "0.005 kPa + 0.01 % RDG" << 1 << -1000.0 << 0.105 << "";
    // With no constant, 0.02% of 100 psi gives 0.02 psi. The share needs no unit conversion.
    QTest::newRow("share alone, psi") << "0.02% rdg" << 7 << 100.0 << 0.02 << "";
    // These rows convert a constant into the device unit: 5 Pa = 0.005 kPa, 0.5 bar = 0.05 MPa,
    // and 0.1 MPa = 1 bar.
    QTest::newRow("Pa into kPa") << "5 Pa" << 1 << 0.0 << 0.005 << "";
    QTest::newRow("bar into MPa") << "0.5 bar" << 0 << 0.0 << 0.05 << "";
    QTest::newRow("МПа into bar") << "0.1 МПа" << 6 << 0.0 << 1.0 << "";
    // 1 mmHg is 133.32237 Pa, so 0.13332237 in kPa. 2 kgf/cm² is 2 × 98.0665 = 196.133 kPa. Both
    // Cyrillic and Latin spellings of the units are accepted.
    QTest::newRow("мм рт. ст. into kPa") << "1 мм рт. ст." << 1 << 0.0 << 0.13332237 << "";
    QTest::newRow("mmHg into Pa") << "1 mmHg" << 2 << 0.0 << 133.32237 << "";
    QTest::newRow("кгс/см² into kPa") << "2 кгс/см²" << 1 << 0.0 << 196.133 << "";
    QTest::newRow("the device's кгc/см") << "2 кгc/см" << 1 << 0.0 << 196.133 << "";
    // 10 kgf/m² is 10 × 9.80665 = 98.0665 Pa. In "1psi" the number and the unit may touch with no
    // space between them.
    QTest::newRow("kgf/m2 into Pa") << "10 kgf/m2" << 2 << 0.0 << 98.0665 << "";
    QTest::newRow("psi into kPa") << "1psi" << 1 << 0.0 << 6.89476 << "";
    QTest::newRow("кПа as the device") << "0.003 кПа" << 1 << 0.0 << 0.003 << "";
    // A bare percent and a percent of full scale are both refused. Only a share of the reading is
    // accepted.
    QTest::newRow("a share of what")
        << "0.01%" << 1 << 0.0 << refused << "a share of the reading is written as N% rdg";
    QTest::newRow("a share of the span")
        << "0.01% FS" << 1 << 0.0 << refused << "a share of the reading is written as N% rdg";
    // The case of the prefix counts: "mPa" is refused rather than read as any other multiple of
    // the pascal.
    QTest::newRow("mega for milli")
        << "0.005 mPa" << 1 << 0.0 << refused << "\"mPa\" is not a pressure unit";
    QTest::newRow("no unit") << "0.005" << 1 << 0.0 << refused
                             << "\"0.005\" is not a number and a unit";
    // A minus sign makes the whole term unreadable as a number and a unit.
    QTest::newRow("negative") << "-0.01% rdg" << 1 << 0.0 << refused
                              << "\"-0.01% rdg\" is not a number and a unit";
    // Only plain decimals are read. "1" is taken as the number, and the leftover "e-3 kPa" then
    // fails as a unit.
    QTest::newRow("exponent") << "1e-3 kPa" << 1 << 0.0 << refused
                              << "\"e-3 kPa\" is not a pressure unit";
    // At most one share term and one constant term may be given. A second of either kind is
    // refused even when the units differ, as in "1 Pa + 1 kPa".
    QTest::newRow("two shares") << "0.01% rdg + 0.02% rdg" << 1 << 0.0 << refused
                                << "the share of the reading is given twice";
    QTest::newRow("two constants")
        << "1 Pa + 1 kPa" << 1 << 0.0 << refused << "the constant is given twice";
    QTest::newRow("decimal comma")
        << "0,005 kPa" << 1 << 0.0 << refused << "\"0,005 kPa\": the decimal point is written '.'";
    // Whitespace alone counts as empty, and the reason gives an example of the expected form.
    QTest::newRow("empty") << " " << 1 << 0.0 << refused
                           << "empty; for example 0.01% rdg + 0.005 kPa";
}

// Parsing alone is tested here, with no file. The parse result must match whether the row expects
// a value, and a refusal is checked only for its reason fragment.
void TestReferenceRegister::uncertainty() {
    QFETCH(QString, text);
    QFETCH(int, unit);
    QFETCH(double, p);
    QFETCH(double, expanded);
    QFETCH(QString, why);
    ReferenceEntry entry;
    QString reason;
    const bool parsed = ParseReferenceUncertainty(text, &entry, &reason);
    QCOMPARE(parsed, !std::isnan(expanded));
    if (!parsed) {
        QVERIFY2(reason.contains(why), qPrintable(reason));
        return;
    }
    // The unit factors are the device's own, in single precision.
    QVERIFY2(std::fabs(entry.Expanded(p, unit) - expanded) <= 1e-6 * expanded,
             qPrintable(QString::number(entry.Expanded(p, unit), 'g', 12)));
    // Exact equality holds because the freshly parsed entry keeps its default k, and the standard
    // uncertainty is the expanded one divided by 2.
    QCOMPARE(entry.Standard(p, unit), entry.Expanded(p, unit) / 2.0);
}

// Each row is read from a file named reference.ini, so an entry without a name key is named
// "reference" after the file. The second row shows an unquoted comma kept inside the certificate
// and k = 2.5 replacing the default. The third shows quoted values with escaped quotes.
void TestReferenceRegister::read_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<double>("k");
    QTest::newRow("as written") << kGood << "DPI 620"
                                << "C-1" << 2.0;
    QTest::newRow("the file's name, commas unquoted, k")
        << QByteArray("serial = 1\ncertificate = No 12, 2025\ncalibrated = 2025-01-01\n"
                      "due = 2025-01-01\nuncertainty = 1 kPa\nk = 2.5\n")
        << "reference"
        << "No 12, 2025" << 2.5;
    QTest::newRow("quoted, Russian")
        << QByteArray("name = \"Эталон №3\"\nserial = 1\ncertificate = \"С-ГЭ/12, \\\"ФБУ\\\"\"\n"
                      "calibrated = 2025-01-01\ndue = 2026-01-01\nuncertainty = 0.1 кПа\n")
        << "Эталон №3"
        << "С-ГЭ/12, \"ФБУ\"" << 2.0;
}

// entry.path must be the exact file read, which is what later lookups report back.
void TestReferenceRegister::read() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);
    QFETCH(QString, certificate);
    QFETCH(double, k);
    const ReferenceEntry entry = ReadRow(QStringLiteral("reference.ini"), contents);
    QCOMPARE(entry.name, name);
    QCOMPARE(entry.certificate, certificate);
    QCOMPARE(entry.k, k);
    QCOMPARE(entry.path, RowFile(QStringLiteral("reference.ini")));
}

// Each row breaks kGood in one place, and key is the key the error must blame. When due is earlier
// than calibrated, the error names due. An unknown key such as "serail" is named as it is written.
void TestReferenceRegister::broken_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("key");
    QTest::newRow("no serial") << QByteArray(kGood).replace("serial = 1234\n", "") << "serial";
    QTest::newRow("empty certificate")
        << QByteArray(kGood).replace("certificate = C-1", "certificate =") << "certificate";
    QTest::newRow("no such day") << QByteArray(kGood).replace("2026-03-11", "2026-02-30") << "due";
    QTest::newRow("due before calibrated")
        << QByteArray(kGood).replace("2026-03-11", "2025-03-11") << "due";
    QTest::newRow("a date not ISO")
        << QByteArray(kGood).replace("2025-03-12", "12.03.2025") << "calibrated";
    QTest::newRow("uncertainty of the span")
        << QByteArray(kGood).replace("0.01% rdg", "0.01% FS") << "uncertainty";
    QTest::newRow("no uncertainty")
        << QByteArray(kGood).replace("uncertainty = 0.01% rdg + 0.005 kPa\n", "") << "uncertainty";
    QTest::newRow("k zero") << kGood + "k = 0\n"
                            << "k";
    QTest::newRow("k in words") << kGood + "k = two\n"
                                << "k";
    QTest::newRow("misspelt key") << kGood + "serail = 1234\n"
                                  << "serail";
    // Inside a [ref] section the keys carry the section prefix, and the error names the key with
    // that prefix.
    QTest::newRow("keys in a section") << "[ref]\n" + kGood << "ref/calibrated";
}

// Every error begins with the file path and the offending key, each followed by ": ". The check
// covers only this prefix, so the rest of the wording may change.
void TestReferenceRegister::broken() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, key);
    const QString path = RowFile(QStringLiteral("broken.ini"));
    QVERIFY(Write(path, contents));
    ReferenceEntry entry;
    QString error;
    QVERIFY(!ReadReference(path, &entry, &error));
    QVERIFY2(error.startsWith(path + QStringLiteral(": ") + key + QStringLiteral(": ")),
             qPrintable(error));
}

// The due date itself is still usable. Only from the next day does ExpiryRefusal return a
// non-empty text naming the entry and its due date.
void TestReferenceRegister::expiry_data() {
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("before") << QDate(2025, 1, 1) << "";
    QTest::newRow("its due date") << QDate(2026, 3, 11) << "";
    QTest::newRow("the day after")
        << QDate(2026, 3, 12) << "the reference \"DPI 620\" is past its due date 2026-03-11";
}

void TestReferenceRegister::expiry() {
    QFETCH(QDate, day);
    QFETCH(QString, refusal);
    QCOMPARE(ExpiryRefusal(ReadRow(QStringLiteral("dpi.ini"), kGood), day), refusal);
}

// Both PACE files carry the name PACE 5000 under different file names, so the user copy hides the
// system one by the name key, not by file name. Broken.ini lacks most keys and is reported in
// errors instead of entries.
void TestReferenceRegister::userOverSystem() {
    QVERIFY(Write(User() + QStringLiteral("/pace.ini"), Entry("PACE 5000", "user")));
    QVERIFY(Write(System() + QStringLiteral("/PACE 5000.ini"), Entry("PACE 5000", "system")));
    QVERIFY(Write(System() + QStringLiteral("/Shared.ini"), Entry("Shared", "2")));
    QVERIFY(Write(System() + QStringLiteral("/Broken.ini"), "name = Broken\nserial = 3\n"));

    const ReferenceListing listing = ListReferences();
    QStringList names;
    for (const ReferenceEntry& e : listing.entries)
        names << e.name + QLatin1Char('/') + e.serial;
    // The user's "PACE 5000/user" is listed and "PACE 5000/system" is not. Shared, found only in
    // the system folder, still appears.
    QCOMPARE(names, (QStringList{"PACE 5000/user", "Shared/2"}));
    QCOMPARE(listing.errors,
             QStringList{System() + QStringLiteral("/Broken.ini: certificate: missing")});

    ReferenceEntry entry;
    QString error;
    // FindReference returns Found with the user copy. It returns Broken with the same text as the
    // listing's error, and Missing with a message that names the looked-up name.
    QCOMPARE(FindReference(QStringLiteral("PACE 5000"), &entry, &error), Lookup::Found);
    QCOMPARE(entry.serial, QStringLiteral("user"));
    QCOMPARE(FindReference(QStringLiteral("Broken"), &entry, &error), Lookup::Broken);
    QCOMPARE(error, listing.errors.constFirst());
    QCOMPARE(FindReference(QStringLiteral("DPI"), &entry, &error), Lookup::Missing);
    QVERIFY2(error.startsWith(QStringLiteral("no reference \"DPI\" in the register")),
             qPrintable(error));
}

// A row whose value is empty but whose key is set removes that key from Values. A row with both
// empty leaves Values unchanged, since removing the key "" does nothing.
void TestReferenceRegister::add_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");   // changed from a good entry
    QTest::addColumn<QString>("value"); // empty: the key left out
    QTest::addColumn<QString>("error"); // empty: added
    // QSettings would take a leading '@' for a typed value.
    QTest::newRow("a leading @, quotes, commas and a backslash kept")
        << "ЭТ-1, DPI"
        << "certificate"
        << "@Variant(С-ГЭ \"12\", 2025\\1)"
        << "";
    // The system file written by add() already holds PACE 5000, so adding that name is refused and
    // the message names the system file.
    QTest::newRow("a name in the system's folder")
        << "PACE 5000"
        << ""
        << ""
        << "the register already holds \"PACE 5000\" (" + System() + "/PACE 5000.ini)";
    // The user folder already has Broken.ini, which holds only a name. The add is refused because
    // the target file exists, not because of what it holds.
    QTest::newRow("a name whose file is broken") << "Broken"
                                                 << ""
                                                 << "" << User() + "/Broken.ini: exists";
    // Month 13 makes 2026-13-01 no date. Like a missing uncertainty, it is refused with a reason
    // prefixed by its key.
    QTest::newRow("due not a date") << "New"
                                    << "due"
                                    << "2026-13-01"
                                    << "due: not a date YYYY-MM-DD";
    QTest::newRow("no uncertainty") << "New"
                                    << "uncertainty"
                                    << ""
                                    << "uncertainty: empty; for example 0.01% rdg + 0.005 kPa";
    QTest::newRow("an unknown key") << "New"
                                    << "owner"
                                    << "lab"
                                    << "owner: unknown key";
}

// Before every row, a system PACE 5000 file and a user Broken.ini are written. These are the two
// entries the duplicate rows collide with.
void TestReferenceRegister::add() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, error);
    QVERIFY(Write(System() + QStringLiteral("/PACE 5000.ini"), Entry("PACE 5000", "system")));
    QVERIFY(Write(User() + QStringLiteral("/Broken.ini"), "name = Broken\n"));
    QMap<QString, QString> values = Values(name);
    if (value.isEmpty())
        values.remove(key);
    else if (!key.isEmpty())
        values.insert(key, value);

    QString path;
    QString why;
    const bool added = AddReference(values, &path, &why);
    QCOMPARE(why, error);
    QCOMPARE(added, error.isEmpty());
    // After a refusal the user folder, hidden files included, must hold only Broken.ini. A refused
    // add leaves no partial or temporary file behind.
    if (!added) {
        QCOMPARE(QDir(User()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Broken.ini")});
        return;
    }
    // Only the first row gets here. In its name "ЭТ-1, DPI" the comma and the space each become
    // one underscore in the file name.
    QCOMPARE(path, User() + QStringLiteral("/ЭТ-1__DPI.ini"));
    // The new file must be readable by other users.
    QVERIFY(QFile::permissions(path) & QFileDevice::ReadOther);
    ReferenceEntry entry;
    QCOMPARE(FindReference(name, &entry, &why), Lookup::Found);
    QCOMPARE(entry.path, path);
    // The certificate comes back exactly as given, leading @, quotes, comma and backslash
    // included.
    QCOMPARE(entry.certificate, value);
    QCOMPARE(entry.shareOfReading, 0.0002);
    // Adding the same values again is refused because the name is now taken, and the message names
    // the new user file.
    QCOMPARE(AddReference(values, &path, &why), false);
    QCOMPARE(why, "the register already holds \"" + name + "\" (" + path + ")");
}

QTEST_GUILESS_MAIN(TestReferenceRegister)
#include "tst_referenceregister.moc"
