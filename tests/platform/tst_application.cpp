/*
 * Checks that an exception thrown out of an event handler is turned into exactly one default error
 * dialog, with the exception's message for a std::exception and a fixed fallback text for anything
 * else. It also checks that later events are still delivered. Thrower counts the User events it
 * gets and throws according to kind, while Dialogs::Recorder collects the dialogs shown during the
 * test.
 */
#include "Application.h"
#include "Dialogs.h"

#include <QEvent>
#include <QTest>

#include <stdexcept>

namespace {

// Throws from its event handler what the test asks for.
class Thrower : public QObject {
public:
    int kind = 0;
    int handled = 0;

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        if (kind == 1)
            throw std::runtime_error("Сбой обработчика");
        if (kind == 2)
            throw 42;
        return true;
    }
};

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void escapingExceptionIsShown_data();
    void escapingExceptionIsShown();
};

void TestApplication::escapingExceptionIsShown_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("std::exception") << 1 << "Сбой обработчика";
    QTest::newRow("anything else") << 2 << "Неизвестная ошибка";
}

void TestApplication::escapingExceptionIsShown() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    Dialogs::Recorder recorder;
    Thrower thrower;
    thrower.kind = kind;

    // Posting the event and then flushing the queue lets the throw leave the handler during
    // ordinary delivery, where the test expects it to be caught and shown.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&thrower);
    QCOMPARE(recorder.records.size(), 1);
    QCOMPARE(recorder.records[0].kind, Dialogs::Kind::DefaultError);
    QCOMPARE(recorder.records[0].text, shown);

    // The program goes on: the next event is handled as usual.
    thrower.kind = 0;
    QEvent next(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &next);
    // The count of 2 covers both the event that threw and this one, and the unchanged record count
    // shows that this event raised no dialog.
    QCOMPARE(thrower.handled, 2);
    QCOMPARE(recorder.records.size(), 1);
}

int main(int argc, char** argv) {
    // The Application is built before the tests run, because the handling under test only exists
    // while it does.
    Application app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
