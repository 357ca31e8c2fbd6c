// vesk-cli as a child process: run to its end, or driven line by line through its prompts.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct CliResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QList<QByteArray> OutLines() const;
};

// The vesk-cli that was built.
QString CliPath();

// Runs vesk-cli with args and the given standard input to its end.
CliResult RunCli(const QStringList& args, const QByteArray& input = QByteArray(),
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

class CliProcess {
public:
    explicit CliProcess(const QStringList& args, const QProcessEnvironment& environment =
                                                     QProcessEnvironment::systemEnvironment());
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Standard input from this open descriptor (a terminal's), standard error to this one,
    // instead of QProcess's pipes; before Start().
    void InputFrom(int fd) { inFd_ = fd; }
    void ErrTo(int fd) { errFd_ = fd; }
    // Another copy of vesk-cli (in a folder of its own beside a renderer of the test's).
    void SetProgram(const QString& path) { program_ = path; }
    bool Start();
    // The next whole line on stderr (stdout), or nothing when the program ended first.
    QByteArray ErrLine();
    QByteArray OutLine();
    // Reads stderr until text has come (a prompt has no line end); false when the program
    // ended first. What was read is kept for Finish().
    bool ErrUntil(const QByteArray& text);
    void Write(const QByteArray& line);
    void Interrupt();
    void Terminate();
    void Signal(int signal);
    // Waits for the end; the rest of the output joins what was read before.
    CliResult Finish();

private:
    QByteArray Line(QProcess::ProcessChannel channel);

    QStringList args_;
    int inFd_ = -1;
    int errFd_ = -1;
    QString program_;
    QProcess process_;
    CliResult result_;
};

QJsonObject ReadJsonFile(const QString& path);

// A pseudo-terminal for a program's standard input: what Type() writes arrives as typed.
class Terminal {
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool IsOpen() const { return slave_ >= 0; }
    // The program's side, opened so that it becomes nobody's controlling terminal.
    int Slave() const { return slave_; }
    void Type(const QByteArray& text);

private:
    int master_ = -1;
    int slave_ = -1;
};

// vesk-cli and the simulator must agree on the port folder: a private one unless the
// environment names one, for as long as the object lives.
class RuntimeFolder {
public:
    bool Ensure();

private:
    std::unique_ptr<QTemporaryDir> folder_;
};
