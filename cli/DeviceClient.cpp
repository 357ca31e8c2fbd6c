#include "DeviceClient.h"

#include "Dialogs.h"
#include "Frame_RS232.h"
#include "Interrupt.h"
#include "PortNames.h"
#include "Protocol.h"

#include <QEventLoop>
#include <QTimer>

namespace {

constexpr int kBaudRate = 1200;
constexpr int kBufferSize = 1512;
constexpr int kOpenAttempts = 10;
constexpr int kOpenPauseMs = 100;

// The link reports a port it cannot open through the message seam in the window's words; the
// client keeps its own English line instead of printing them.
QString g_linkMessage;

void KeepLinkMessage(Dialogs::Kind, const QString&, const QString& text) {
    if (text == QStringLiteral("Порт недоступен!"))
        g_linkMessage = QStringLiteral("the port is not available");
    else if (text == QStringLiteral("Невозможно открыть порт!"))
        g_linkMessage = QStringLiteral("the port cannot be opened");
    else
        g_linkMessage = QStringLiteral("the port failed");
}

} // namespace

DeviceClient::DeviceClient() : link_(std::make_unique<TFrame__RS232>()) {
    Dialogs::SetPresenter(KeepLinkMessage);
    link_->Init(kBufferSize, [this](int result, int address, int status, const char* payload) {
        return OnReply(result, address, status, payload);
    });
}

DeviceClient::~DeviceClient() {
    Close();
    Dialogs::SetPresenter(nullptr);
}

bool DeviceClient::SelectPort(const QString& name, int timeoutMs, int repeats, Failure* failure) {
    portName_ = name;
    // The link ends every exchange with one report; this only guards against one that never
    // comes: every repeat, a held send after a re-open, and bytes still arriving, with room.
    safetyBoundMs_ = (repeats + 3) * 2 * timeoutMs + 2000;
    if (link_->SetPortByName(name, kBaudRate, timeoutMs, repeats) != 0)
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("%1 is not a port name (COM1..COM255)").arg(name));
    return true;
}

int DeviceClient::OnReply(int result, int address, int status, const char* payload) {
    if (!waiting_)
        return 0;
    waiting_ = false;
    result_ = result;
    status_ = status;
    replyAddress_ = address;
    replyText_ = payload ? QByteArray(payload) : QByteArray();
    if (wake_)
        wake_();
    return 0;
}

bool DeviceClient::Send(const std::function<int(TFrame__RS232&)>& send, Failure* failure) {
    for (int attempt = 1;; ++attempt) {
        g_linkMessage.clear();
        waiting_ = true;
        if (send(*link_) == 0)
            return true;
        waiting_ = false;
        // Another program's port scan (a port list being built, a modem manager) holds a port
        // for a moment: one that exists is tried again for a while before it counts as taken.
        const bool exists =
            !PortNames::CanonicalPortPath(PortNames::PortNumberOf(portName_)).isEmpty();
        if (g_linkMessage.isEmpty() || !exists || attempt == kOpenAttempts ||
            !Interrupt::Pause(kOpenPauseMs)) {
            if (Interrupt::Requested() && !Interrupt::Held())
                return Fail(failure, Interrupt::Code(), QStringLiteral("interrupted"));
            const QString why = g_linkMessage.isEmpty() ? QStringLiteral("the request was not sent")
                                                        : g_linkMessage;
            return Fail(failure, ExitCode::PortUnavailable,
                        QStringLiteral("%1: cannot use the port (%2)").arg(portName_, why));
        }
    }
}

bool DeviceClient::Wait(Failure* failure) {
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&Interrupt::Instance(), &Interrupt::Arrived, &loop, [&loop] {
        if (!Interrupt::Held())
            loop.quit();
    });
    wake_ = [&loop] { loop.quit(); };
    bound.start(safetyBoundMs_);
    loop.exec();
    wake_ = nullptr;
    if (!waiting_)
        return true;
    waiting_ = false;
    if (Interrupt::Requested() && !Interrupt::Held())
        return Fail(failure, Interrupt::Code(), QStringLiteral("interrupted"));
    return Fail(failure, ExitCode::NoReply,
                QStringLiteral("%1: no reply from the device within %2 s")
                    .arg(portName_)
                    .arg(safetyBoundMs_ / 1000.0));
}

bool DeviceClient::Exchange(const std::function<int(TFrame__RS232&)>& send, Failure* failure) {
    if (Interrupt::Requested() && !Interrupt::Held())
        return Fail(failure, Interrupt::Code(), QStringLiteral("interrupted"));
    if (!Send(send, failure) || (waiting_ && !Wait(failure)))
        return false;
    if (result_ != 0)
        return Fail(failure, ExitCode::NoReply,
                    QStringLiteral("%1: no reply from the device").arg(portName_));
    if (status_ != 0)
        return Fail(failure, ExitCode::DeviceStatus,
                    QStringLiteral("device status %1: %2")
                        .arg(status_)
                        .arg(QString::fromUtf8(StatusText(status_))));
    return true;
}

void DeviceClient::Close() {
    link_->CloseLink();
}
