// Lines of standard input, read through the event loop so that an interrupt ends a wait for one.
// One reader for the whole process: two would each take what arrives, and one of them would wait
// for a line the other has.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class LineInput : public QObject {
    Q_OBJECT
public:
    enum class Result { Line, End, Interrupted };

    // Made with the application object, its parent.
    static LineInput& Stdin();
    // The next line without its line end.
    Result Next(QString* line);
    // On a terminal, forgets every line typed so far; from a pipe or a file nothing is lost.
    void DiscardTypedAhead();

signals:
    void Changed();

private:
    explicit LineInput(QObject* parent);
    void ReadAvailable();
    bool TakeLine(QString* line);

    QSocketNotifier* notifier_;
    QByteArray buffer_;
    bool ended_ = false;
};
