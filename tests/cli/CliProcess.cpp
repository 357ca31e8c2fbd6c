/*
 * Test helpers that run vesk-cli as a child through QProcess, either to its end with RunCli or
 * step by step: Start, then OutLine, ErrLine or ErrUntil reads, Write, signals, and finally
 * Finish. Everything read along the way is appended to result_, so Finish returns the whole stdout
 * and stderr, with the unread remainder joined on. Each blocking wait is bounded by kWaitMs.
 * Terminal opens a pseudo-terminal pair whose slave end can become the child's standard input.
 * RuntimeFolder points XDG_RUNTIME_DIR at a temporary folder when it is unset, and ReadJsonFile
 * loads a JSON object from a file.
 */
#include "CliProcess.h"

#include <QFile>
#include <QJsonDocument>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Bounds each wait: starting, each wait for more output, writing input and finishing.
constexpr int kWaitMs = 30000;

} // namespace

QString CliPath() {
#ifdef VESK_CLI_PATH
    return QStringLiteral(VESK_CLI_PATH);
#else
    // Without the build-time path the program name is an empty string.
    return QString();
#endif
}

QList<QByteArray> CliResult::OutLines() const {
    QList<QByteArray> lines = out.split('\n');
    // Splitting "a\nb\n" gives a final empty element, and removing it leaves two lines. Only that
    // last one is dropped, so blank lines in the middle stay.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

CliResult RunCli(const QStringList& args, const QByteArray& input,
                 const QProcessEnvironment& environment) {
    CliProcess cli(args, environment);
    // A run that could not start returns a default CliResult, with finished false and exitCode -1.
    if (!cli.Start())
        return {};
    // Input goes in before Finish, which closes the write channel, so the child sees end of input
    // right after this input.
    cli.Write(input);
    return cli.Finish();
}

CliProcess::CliProcess(const QStringList& args, const QProcessEnvironment& environment)
    : args_(args), program_(CliPath()) {
    process_.setProcessEnvironment(environment);
}

CliProcess::~CliProcess() {
    // A child still running when the object dies is killed, so a test that fails part-way leaves
    // none behind; up to a second is spent reaping it.
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(1000);
}

bool CliProcess::Start() {
    // Run in the child after its standard descriptors are set up, before exec.
    process_.setChildProcessModifier([in = inFd_, err = errFd_] {
        if (in >= 0)
            ::dup2(in, STDIN_FILENO);
        if (err >= 0)
            ::dup2(err, STDERR_FILENO);
    });
    process_.start(program_, args_);
    return process_.waitForStarted(kWaitMs);
}

QByteArray CliProcess::Line(QProcess::ProcessChannel channel) {
    process_.setReadChannel(channel);
    QByteArray& kept = channel == QProcess::StandardError ? result_.err : result_.out;
    // canReadLine needs a complete line in the buffer, so a partial line such as a prompt keeps
    // this waiting until more arrives or the child ends.
    while (!process_.canReadLine()) {
        if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(kWaitMs))
            return QByteArray();
    }
    // readLine keeps the newline. The full line goes into result_ so Finish reports it, while the
    // caller gets it without the last byte.
    const QByteArray line = process_.readLine();
    kept += line;
    return line.chopped(1);
}

bool CliProcess::ErrUntil(const QByteArray& text) {
    process_.setReadChannel(QProcess::StandardError);
    // The search starts where this call began, so text matched by an earlier call cannot match
    // again. Reading all of stderr at once keeps anything after the match in result_.err.
    const qsizetype from = result_.err.size();
    for (;;) {
        result_.err += process_.readAllStandardError();
        if (result_.err.indexOf(text, from) >= 0)
            return true;
        if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(kWaitMs))
            return false;
    }
}

QByteArray CliProcess::ErrLine() {
    return Line(QProcess::StandardError);
}

QByteArray CliProcess::OutLine() {
    return Line(QProcess::StandardOutput);
}

void CliProcess::Write(const QByteArray& line) {
    process_.write(line);
    // Waits until the bytes have gone to the child, so a following read sees the child's reaction
    // to them.
    process_.waitForBytesWritten(kWaitMs);
}

void CliProcess::Interrupt() {
    Signal(SIGINT);
}

void CliProcess::Terminate() {
    Signal(SIGTERM);
}

void CliProcess::Signal(int signal) {
    // A process that has ended has no id: kill(0) would signal the test's own group.
    const pid_t pid = pid_t(process_.processId());
    if (pid > 0)
        ::kill(pid, signal);
}

CliResult CliProcess::Finish() {
    // Closing stdin lets a child that reads its input to the end go on to finish.
    process_.closeWriteChannel();
    result_.finished =
        process_.state() == QProcess::NotRunning || process_.waitForFinished(kWaitMs);
    // An abnormal exit, such as a crash or a kill, is reported as -1 rather than QProcess's exit
    // code.
    result_.exitCode = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    result_.out += process_.readAllStandardOutput();
    result_.err += process_.readAllStandardError();
    return result_;
}

bool RuntimeFolder::Ensure() {
    // An existing XDG_RUNTIME_DIR is kept. Otherwise a temporary folder owned by this object is
    // put into the test's environment, which children later started with systemEnvironment
    // inherit.
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return true;
    folder_ = std::make_unique<QTemporaryDir>();
    return folder_->isValid() && qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder_->path()));
}

QJsonObject ReadJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing or unreadable file, or one whose JSON is not an object, gives an empty object.
    return QJsonDocument::fromJson(file.readAll()).object();
}

Terminal::Terminal() {
    // grantpt and unlockpt must succeed before the slave named by ptsname can be opened. On any
    // failure slave_ stays -1, so IsOpen is false.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return;
    // O_CLOEXEC keeps the slave out of other programs that are exec'd. The child still gets it,
    // because dup2's copy onto stdin does not carry the flag.
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

Terminal::~Terminal() {
    // Closes whichever ends were opened and skips the -1 ones.
    for (int fd : {slave_, master_})
        if (fd >= 0)
            ::close(fd);
}

void Terminal::Type(const QByteArray& text) {
    // Bytes written to the master arrive at the slave as typed input. The count written is
    // ignored.
    [[maybe_unused]] const ssize_t written =
        ::write(master_, text.constData(), size_t(text.size()));
}
