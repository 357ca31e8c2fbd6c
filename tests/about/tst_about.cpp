// The About box: its texts and fonts, its fixed size, and the two links through the opener.
#include "Dialogs.h"
#include "Unit_about.h"

#include <QTest>
#include <QUrl>

#include <memory>

// Each test gets a fresh About box, message recorder and URL opener from init. The opener records
// URLs instead of starting a browser or mail client.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void texts_data();
    void texts();
    void fonts_data();
    void fonts();
    void fixedSize();
    void pictures();
    void links_data();
    void links();
    void okCloses();

private:
    // Records every message box shown; links expects it to stay empty.
    std::unique_ptr<Dialogs::Recorder> recorder_;
    std::unique_ptr<TFormAbout> about_;
    // Every URL handed to the opener, in order; a click that opens nothing leaves it unchanged.
    QList<QUrl> opened_;
    // What the opener hook returns, so a test can make the desktop refuse a link.
    bool openResult_ = true;
};

void TestAbout::init() {
    recorder_ = std::make_unique<Dialogs::Recorder>();
    opened_.clear();
    openResult_ = true;
    // This replaces the form's static opener. It captures this, so it is set again in every init,
    // before the form is built.
    TFormAbout::OpenUrl = [this](const QUrl& url) {
        opened_ << url;
        return openResult_;
    };
    about_ = std::make_unique<TFormAbout>();
}

void TestAbout::cleanup() {
    // The form goes before the recorder, so nothing the form does while closing reaches a recorder
    // that is already gone.
    about_.reset();
    recorder_.reset();
}

// One row per control: its object name and the exact text it must carry.
void TestAbout::texts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label3") << "Label3"
                            << "Vesk Project";
    QTest::newRow("Label7") << "Label7"
                            << "Преобразователь давления эталонный";
    QTest::newRow("Label4") << "Label4"
                            << "Автоматизированное рабочее место";
    QTest::newRow("Label9") << "Label9"
                            << "АРМ Vesk";
    QTest::newRow("Label1") << "Label1"
                            << "Версия 1.6";
    QTest::newRow("Label12") << "Label12"
                             << "Web page:";
    QTest::newRow("Label5") << "Label5"
                            << "https://vesk.example.org";
    QTest::newRow("Label13") << "Label13"
                             << "E-mail:";
    QTest::newRow("Label6") << "Label6"
                            << "support@vesk.example.org";
    QTest::newRow("Label2") << "Label2"
                            << "© 2026 Vesk Project";
    QTest::newRow("OkBtn") << "OkBtn"
                           << "OK";
}

void TestAbout::texts() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    // The title is compared exactly, including the two leading spaces.
    QCOMPARE(about_->windowTitle(), QStringLiteral("  О программе"));
    // The lookup is by QObject and the text property, so labels and the OK button are checked the
    // same way.
    const QObject* control = about_->findChild<QObject*>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->property("text").toString(), text);
}

// Label12 and Label13 have no row here, so their fonts are not checked.
void TestAbout::fonts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");

    // Courier New and Arial Black are not on Linux: Liberation Mono and bold DejaVu Sans stand
    // in, and must really be installed.
    QTest::newRow("Label3") << "Label3"
                            << "Liberation Mono" << 27;
    QTest::newRow("Label7") << "Label7"
                            << "Liberation Mono" << 16;
    QTest::newRow("Label4") << "Label4"
                            << "Liberation Mono" << 16;
    QTest::newRow("Label9") << "Label9"
                            << "DejaVu Sans" << 21;
    QTest::newRow("Label1") << "Label1"
                            << "DejaVu Sans" << 15;
    QTest::newRow("Label5") << "Label5"
                            << "DejaVu Sans" << 13;
    QTest::newRow("Label6") << "Label6"
                            << "DejaVu Sans" << 13;
    QTest::newRow("Label2") << "Label2"
                            << "Liberation Mono" << 19;
    QTest::newRow("OkBtn") << "OkBtn"
                           << "DejaVu Sans" << 27;
}

void TestAbout::fonts() {
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    const auto* control = about_->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    // QFontInfo gives the family actually resolved, so a font that is not installed fails here
    // even if it was requested.
    QCOMPARE(QFontInfo(control->font()).family(), family);
    QCOMPARE(control->font().pixelSize(), pixelSize);
    // Every control listed must also be bold.
    QVERIFY(control->font().bold());
}

// Equal minimum and maximum sizes make the resize to 600×600 have no effect once the window is
// shown.
void TestAbout::fixedSize() {
    QCOMPARE(about_->minimumSize(), QSize(426, 448));
    QCOMPARE(about_->maximumSize(), QSize(426, 448));
    about_->show();
    about_->resize(600, 600);
    QCOMPARE(about_->size(), QSize(426, 448));
    const Qt::WindowFlags flags = about_->windowFlags();
    // Only the close button may be offered; minimize, maximize and context help are all absent.
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
}

void TestAbout::pictures() {
    // Both come from SVG resources: a missing image plugin or resource leaves them empty.
    QCOMPARE(about_->Image1->pixmap().size(), QSize(426, 448));
    // Image1 is the background: it covers the whole 426×448 box from its top-left corner.
    QCOMPARE(about_->Image1->geometry(), QRect(0, 0, 426, 448));
    QVERIFY(!about_->Image2->pixmap().isNull());
    // Geometry is only settled once the box is shown, so the layout check comes after show.
    about_->show();
    QVERIFY(about_->Image2->geometry().right() < about_->Label3->geometry().left());
}

// An empty caption keeps the label's own text. Otherwise the label's text is replaced, and url is
// what the opener must receive.
void TestAbout::links_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("url");

    QTest::newRow("web page") << "Label5"
                              << "" << true << "https://vesk.example.org";
    QTest::newRow("e-mail") << "Label6"
                            << "" << true << "mailto:support@vesk.example.org?subject=АРМ Vesk";
    // The captions are the only copy of the addresses.
    QTest::newRow("web page as shown")
        << "Label5"
        << "https://other.example.net/x" << true << "https://other.example.net/x";
    // The e-mail link always gets "?subject=АРМ Vesk" appended to a mailto: built from the
    // caption.
    QTest::newRow("e-mail as shown")
        << "Label6"
        << "desk@other.example.net" << true << "mailto:desk@other.example.net?subject=АРМ Vesk";
    // Here the opener reports failure, yet the same URL must still have been passed once.
    QTest::newRow("desktop refuses") << "Label5"
                                     << "" << false << "https://vesk.example.org";
}

void TestAbout::links() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, opens);
    QFETCH(QString, url);
    auto* label = about_->findChild<QLabel*>(name);
    QVERIFY(label);
    // Both labels must look like links: pointing-hand cursor, underline and blue text.
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(label->font().underline());
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::blue));
    if (!caption.isEmpty())
        label->setText(caption);
    openResult_ = opens;
    about_->show();

    // A left click hands exactly one URL to the opener.
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(opened_.size(), 1);
    QCOMPARE(opened_.first().toString(), url);
    QVERIFY(opened_.first().isValid());
    // Whatever the desktop answers, the box stays open and nothing else is shown.
    QVERIFY(about_->isVisible());
    QVERIFY(recorder_->records.isEmpty());

    // A right click must open nothing, so the count stays 1.
    QTest::mouseClick(label, Qt::RightButton);
    QCOMPARE(opened_.size(), 1);
}

void TestAbout::okCloses() {
    // open() shows the box modally without blocking the test, so the click below can close it.
    about_->open();
    QVERIFY(about_->isVisible());
    QTest::mouseClick(about_->OkBtn, Qt::LeftButton);
    QVERIFY(!about_->isVisible());
    // Closing by OK means Accepted, and no URL is opened along the way.
    QCOMPARE(about_->result(), int(QDialog::Accepted));
    QVERIFY(opened_.isEmpty());
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
