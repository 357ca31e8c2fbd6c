#include "Unit1.h"

#include "ChartStyle.h"
#include "Dialogs.h"
#include "FormLook.h"
#include "Frame_RS232.h"
#include "GridLineDelegate.h"
#include "LazyIcon.h"
#include "ReplyDispatcher.h"
#include "Unit_about.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <memory>

TForm1* Form1 = nullptr;

std::function<double()> TForm1::ScreenDpi = [] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96.0;
    // Qt scales a high-resolution screen down to 96 logical dots per inch; the resolution the
    // operator set is that times the scale factor.
    return screen->logicalDotsPerInch() * screen->devicePixelRatio();
};

namespace {

constexpr int kLinkBufferSize = 1512;

void SetButtonPictures(TForm1& form) {
    // The buttons are on the measurement tab: their pictures are loaded when first painted.
    const QStyle* style = form.style();
    auto standard = [style](QStyle::StandardPixmap picture) {
        return LazyIcon([style, picture] { return style->standardIcon(picture); });
    };
    form.StartMeas->setIcon(standard(QStyle::SP_DialogOkButton));
    form.StopMeas->setIcon(standard(QStyle::SP_DialogNoButton));
    form.BitBtnClear->setIcon(LazyIcon([style] {
        // Not every style draws an abort picture; cancel is the nearest.
        QIcon abort = style->standardIcon(QStyle::SP_DialogAbortButton);
        return abort.isNull() ? style->standardIcon(QStyle::SP_DialogCancelButton) : abort;
    }));
    form.BitBtnTest2Excel->setIcon(LazyIcon([] {
        return QIcon::fromTheme(QStringLiteral("x-office-spreadsheet"),
                                QIcon(QStringLiteral(":/app/images/spreadsheet.svg")));
    }));
}

struct JoinThread {
    void operator()(QThread* thread) const {
        thread->wait();
        delete thread;
    }
};

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    // Probing the ports takes milliseconds; it runs while the window is built, and is over
    // before the constructor returns, when anyone may open a port.
    QStringList ports;
    std::unique_ptr<QThread, JoinThread> portScan(
        QThread::create([&ports] { TFrame__RS232::ListPorts(ports); }));
    portScan->start();
    // Widgets made with the window's font need no other: each font first used costs time.
    setFont(MainWindowFont(11));
    setupUi(this);
    FPressureUnit.clear();

    SetPixelFont(Label1, 16);
    SetPixelFont(Label_Meas, 19);
    SetPixelFont(StartMeas, 19);
    SetPixelFont(StopMeas, 19);
    SetPixelFont(Button1, 15);
    SetPixelFont(ButtonClearGrTune, 15);
    SetButtonPictures(*this);

    // Designer keeps no hidden widgets: the start state is set here.
    StopMeas->hide();
    Memo_Title->hide();
    Memo_Words->hide();
    ChartTuneMeas->hide();
    ButtonClearGrTune->hide();
    // Until a device answers, the parameters frame shows only its connection group.
    FrameVesk_Param1->GroupBox_AboutDevice->hide();
    FrameVesk_Param1->PageControl2->hide();
    FrameVesk_Param1->GroupBoxDeviceTunes->show();

    QPalette valuePalette = Label_Meas->palette();
    valuePalette.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x00));
    Label_Meas->setPalette(valuePalette);

    // uic drops a caption made of blanks only.
    N3->setText(QStringLiteral(" "));

    lvReport->setItemDelegate(new GridLineDelegate(lvReport));
    // The header's sections exist before Designer's default size could apply to them.
    lvReport->setColumnWidth(0, 60);

    ApplyChartStyle(*ChartTuneMeas, QStringLiteral("График давления"));
    AddPressureSeries(*ChartTuneMeas);
    ChartTuneMeas->xAxis->setLabel(QStringLiteral("время, мин."));

    FrameGraph1->SetTitle(QStringLiteral("График давления"));
    FrameGraph1->SetBottomAxisTitle(QStringLiteral("время, мин."));
    FrameGraph1->SetLeftAxisTitle(QStringLiteral(" "));

    RS = new TFrame__RS232(this);
    TimerOpros = new QTimer(this);
    TimerOpros->setInterval(1000);

    connect(N1, &QAction::triggered, this, &TForm1::N1Click);
    connect(N4, &QAction::triggered, this, &TForm1::N4Click);
    connect(StartMeas, &QPushButton::clicked, this, &TForm1::StartMeasClick);
    connect(StopMeas, &QPushButton::clicked, this, &TForm1::StopMeasClick);
    connect(TimerOpros, &QTimer::timeout, this, &TForm1::TimerOprosTimer);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ButtonClearGrTune, &QPushButton::clicked, this, &TForm1::ButtonClearGrTuneClick);
    connect(BtnAdd2protokl, &QPushButton::clicked, this, &TForm1::BtnAdd2protoklClick);
    connect(BitBtnClear, &QPushButton::clicked, this, &TForm1::BitBtnClearClick);
    connect(BitBtnTest2Excel, &QPushButton::clicked, this, &TForm1::BitBtnTest2ExcelClick);

    CenterOnScreen(this);
    portScan.reset();
    portsAtStart_.swap(ports);

    if (qRound(ScreenDpi()) != 96)
        Dialogs::WarningBox(QStringLiteral("Параметры экрана отличаются от стандартных. Возможно "
                                           "неправильное отображение элементов программы!"),
                            QStringLiteral("Внимание"));
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window restored from the task bar is shown again; the link is set up only once.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    FormShow();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!FrameVesk_Param1->VerificationInterrupted(OtherChain::Exit)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::FormShow() {
    RS->Init(kLinkBufferSize, OnDeviceReply);
    FrameVesk_Param1->ComboBox_Port->addItems(portsAtStart_);
    portsAtStart_.clear();
    // QComboBox selects its first item by itself; the operator chooses the port.
    FrameVesk_Param1->ComboBox_Port->setCurrentIndex(-1);
}

void TForm1::N1Click() {
    close();
}

void TForm1::N4Click() {
    if (FormAbout)
        Dialogs::ModalWindow(*FormAbout);
}

int TForm1::ShowDevicePanels(bool flag) {
    FrameVesk_Param1->GroupBox_AboutDevice->setVisible(flag);
    FrameVesk_Param1->Btn_ReadDevParams->setVisible(flag);
    FrameVesk_Param1->Btn_WriteDevParams->setVisible(flag);
    FrameVesk_Param1->PageControl2->setVisible(flag);
    return 0;
}
