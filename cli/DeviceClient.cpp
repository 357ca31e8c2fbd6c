#include "DeviceClient.h"

#include "Dialogs.h"
#include "Frame_RS232.h"
#include "Interrupt.h"
#include "PortNames.h"
#include "Protocol.h"

#include <QEventLoop>

namespace {

constexpr int kBaudRate = 1200;
constexpr int kBufferSize = 1512;
constexpr int kOpenAttempts = 10;
constexpr int kOpenPauseMs = 100;

// The link reports a port it cannot open through the message seam; the client turns that text
// into its own error line instead of printing it.
QString g_linkMessage;

void KeepLinkMessage(Dialogs::Kind, const QString&, const QString& text) {
    g_linkMessage = text;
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
            const QString why = g_linkMessage.isEmpty() ? QStringLiteral("the request was not sent")
                                                        : g_linkMessage;
            return Fail(failure, ExitCode::PortUnavailable,
                        QStringLiteral("%1: cannot use the port (%2)").arg(portName_, why));
        }
    }
}

bool DeviceClient::Exchange(const std::function<int(TFrame__RS232&)>& send, Failure* failure) {
    if (!Send(send, failure))
        return false;
    if (waiting_) {
        QEventLoop loop;
        wake_ = [&loop] { loop.quit(); };
        loop.exec();
        wake_ = nullptr;
    }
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
