// Lines of standard input, read through the event loop so that an interrupt ends a wait for one.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class LineInput : public QObject {
    Q_OBJECT
public:
    enum class Result { Line, End, Interrupted };

    explicit LineInput(QObject* parent = nullptr);
    // The next line without its line end.
    Result Next(QString* line);
    // On a terminal, forgets every line typed so far; from a pipe or a file nothing is lost.
    void DiscardTypedAhead();

signals:
    void Changed();

private:
    void ReadAvailable();
    bool TakeLine(QString* line);

    QSocketNotifier* notifier_;
    QByteArray buffer_;
    bool ended_ = false;
};
