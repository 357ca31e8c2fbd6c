#include "Framevesk__param.h"

#include "FormLook.h"
#include "Frame_RS232.h"
#include "PortNames.h"
#include "SharedState.h"
#include "Unit1.h"
#include "Unitprogress.h"
#include "Unitverify.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTabBar>

#include <algorithm>

namespace {

constexpr int kBaudRate = 1200;
constexpr int kLinkCheckTimeoutMs = 1000;
constexpr int kLinkCheckRepeats = 1;
// "Считать" asks whoever listens on the line; the reply tells the device's own address.
constexpr int kAnyAddress = 0;
const char* const kTypeBody = "0";
const char* const kLinkCheckBody = "0;0";

constexpr int kItemHeight = 16;
constexpr int kItemMargin = 3;
constexpr int kDetailsGap = 12;

// The port list's items are painted by the frame, as an owner-drawn list would be.
class PortItemDelegate : public QStyledItemDelegate {
public:
    PortItemDelegate(const TFrameVesk_Param* frame, QObject* parent)
        : QStyledItemDelegate(parent), frame_(frame) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        frame_->ComboBox_PortDrawItem(painter, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Room for the widest name, so that the details of every item start in one column.
    static int NameColumn(const QFontMetrics& metrics, const QString& name) {
        return std::max(metrics.horizontalAdvance(QStringLiteral("COM264")),
                        metrics.horizontalAdvance(name));
    }

private:
    const TFrameVesk_Param* frame_;
};

bool IsEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

TFrameVesk_Param::TFrameVesk_Param(QWidget* parent) : QWidget(parent) {
    // Made before the main window holds it, and so without the window's font.
    setFont(MainWindowFont(15));
    setupUi(this);
    // Designer keeps no hidden widgets: the start state is set here.
    Btn_WriteDevParams->hide();
    // This instance lets the operator choose how many readings a calibration point averages.
    FrameCalib1->CSpinEdit_Appprox->setEnabled(true);

    ComboBox_Port->setItemDelegate(new PortItemDelegate(this, ComboBox_Port));

    // The page control has no veto of its own: the operator's ways of switching are screened.
    PageControl2->installEventFilter(this);
    PageControl2->tabBar()->installEventFilter(this);

    connect(Btn_ReadDevParams, &QPushButton::clicked, this,
            &TFrameVesk_Param::Btn_ReadDevParamsClick);
    connect(Btn_WriteDevParams, &QPushButton::clicked, this,
            &TFrameVesk_Param::Btn_WriteDevParamsClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrameVesk_Param::BitBtn1Click);
    connect(PageControl2, &QTabWidget::currentChanged, this, &TFrameVesk_Param::PageControl2Change);

    // Spin edits report every change of their value, a read's included; the language list only
    // what the operator chooses or types, so a read never enables "Записать" through it.
    for (QSpinBox* spin : {CSpinEdit_cUsred, CSpinEdit_cDecDig, CSpin_VPI})
        connect(spin, &QSpinBox::valueChanged, this, &TFrameVesk_Param::CSpinEdit_cUsredChange);
    connect(cb_Lang, &QComboBox::activated, this, &TFrameVesk_Param::CSpinEdit_cUsredChange);
    connect(cb_Lang->lineEdit(), &QLineEdit::textEdited, this,
            &TFrameVesk_Param::CSpinEdit_cUsredChange);
}

TFrameVesk_Param::~TFrameVesk_Param() = default;

void TFrameVesk_Param::Btn_ReadDevParamsClick() {
    if (!OtherChainStarted(OtherChain::SettingsRead))
        return;
    Form1->TimerOpros->stop();
    FormProgress->hide();
    eb_ZavNo->clear();
    eb_Ver->clear();
    eb_Diap->clear();
    Form1->RS->CloseLink();
    Form1->BtnAdd2protokl->setEnabled(true);
    RequestStep = 0;
    Form1->RS->SendCommand(kAnyAddress, kTypeBody);
}

void TFrameVesk_Param::Btn_WriteDevParamsClick() {
    if (!OtherChainStarted(OtherChain::SettingsWrite))
        return;
    Form1->TimerOpros->stop();
    FormProgress->hide();
    RequestStep = 101;
    Form1->RS->CloseLink();
    Form1->RS->WriteParamValue(kDeviceAddress, PAR_AVERAGING, CSpinEdit_cUsred->value(), 1);
}

void TFrameVesk_Param::CSpinEdit_cUsredChange() {
    Btn_WriteDevParams->setEnabled(true);
}

void TFrameVesk_Param::BitBtn1Click() {
    if (!OtherChainStarted(OtherChain::LinkCheck))
        return;
    Form1->TimerOpros->stop();
    FormProgress->hide();
    if (Form1->RS->SetPortByName(ComboBox_Port->currentText(), kBaudRate, kLinkCheckTimeoutMs,
                                 kLinkCheckRepeats) != 0)
        return;
    Form1->RS->SendCommand(kDeviceAddress, kLinkCheckBody);
    RequestStep = 200;
}

void TFrameVesk_Param::PageControl2Change() {
    const bool verifying = PageControl2->currentWidget() == TabSheet5;
    if (verifying)
        VerifyPage()->ShowDevice();
    // The panel widens for the verification page only: the other pages leave the calibration
    // chart beside it its room. The page also takes the window's height, for its results.
    if (verifyScroll_) {
        verifyScroll_->setMinimumWidth(verifying ? verifyPage_->sizeHint().width() : 0);
        verifyScroll_->setSizePolicy(verifying ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                     QSizePolicy::Preferred);
        PageControl2->setSizePolicy(QSizePolicy::Preferred,
                                    verifying ? QSizePolicy::Expanding : QSizePolicy::Preferred);
        FrameSpacer->changeSize(10, 0, QSizePolicy::Minimum,
                                verifying ? QSizePolicy::Minimum : QSizePolicy::Expanding);
        PageControl2->updateGeometry();
        layout()->invalidate();
    }
}

TFrameVerify* TFrameVesk_Param::VerifyPage() {
    if (!verifyPage_) {
        // The window keeps its height; a panel too short for the page scrolls rather than
        // squeezing its fields.
        verifyScroll_ = new QScrollArea(TabSheet5);
        verifyScroll_->setFrameShape(QFrame::NoFrame);
        verifyScroll_->setWidgetResizable(true);
        verifyPage_ = new TFrameVerify(verifyScroll_);
        verifyScroll_->setWidget(verifyPage_);
        verifyScroll_->viewport()->setAutoFillBackground(false);
        TabSheet5->layout()->addWidget(verifyScroll_);
        verifyScroll_->show();
    }
    return verifyPage_;
}

bool TFrameVesk_Param::OtherChainStarted(OtherChain chain) {
    if (!VerificationInterrupted(chain))
        return false;
    FrameCalib1->ChainInterrupted(RunReason::Chain(chain).English());
    return true;
}

bool TFrameVesk_Param::VerificationInterrupted(OtherChain chain) {
    return !verifyPage_ || verifyPage_->AskToEnd(RunReason::Chain(chain));
}

void TFrameVesk_Param::TableWritten() {
    if (verifyPage_)
        verifyPage_->TableWritten();
}

int TFrameVesk_Param::LangItemIndex() const {
    const int index = cb_Lang->currentIndex();
    const QString text = cb_Lang->currentText();
    if (index >= 0 && cb_Lang->itemText(index) == text)
        return index;
    // Typed by the operator: the item it spells, if any.
    return text.isEmpty() ? -1 : cb_Lang->findText(text, Qt::MatchExactly);
}

QString TFrameVesk_Param::PortDetails(const QString& item) const {
    const auto known = portDetails_.constFind(item);
    if (known != portDetails_.constEnd())
        return *known;
    QString details;
    if (const int number = PortNames::PortNumberOf(item)) {
        const PortNames::PortInfo info = PortNames::DescribePort(number);
        details = info.name;
        if (!info.description.isEmpty())
            details += QLatin1Char(' ') + info.description;
    }
    portDetails_.insert(item, details);
    return details;
}

void TFrameVesk_Param::ComboBox_PortDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& palette = option.palette;
    painter->save();
    painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
    painter->setFont(option.font);

    const QRect textRect = option.rect.adjusted(kItemMargin, 0, -kItemMargin, 0);
    const QString name = index.data(Qt::DisplayRole).toString();
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, name);

    const QString details = PortDetails(name);
    if (!details.isEmpty()) {
        const QFontMetrics metrics(option.font);
        const QRect detailsRect =
            textRect.adjusted(PortItemDelegate::NameColumn(metrics, name) + kDetailsGap, 0, 0, 0);
        QColor quiet = palette.color(QPalette::PlaceholderText);
        if (selected) {
            quiet = palette.color(QPalette::HighlightedText);
            quiet.setAlphaF(0.7f);
        }
        painter->setPen(quiet);
        painter->drawText(detailsRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(details, Qt::ElideRight, detailsRect.width()));
    }
    painter->restore();
}

QSize PortItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QFontMetrics metrics(option.font);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString details = frame_->PortDetails(name);
    int width = 2 * kItemMargin + metrics.horizontalAdvance(name);
    if (!details.isEmpty())
        width = 2 * kItemMargin + NameColumn(metrics, name) + kDetailsGap +
                metrics.horizontalAdvance(details);
    return {width, std::max(kItemHeight, metrics.height() + 2)};
}

bool TFrameVesk_Param::PageControl2Changing() const {
    // "Начать подстройку" is disabled from the start of a calibration to its end; a verification
    // keeps its page, where the next prompt will appear.
    return FrameCalib1->ButtonReadABC->isEnabled() && !(verifyPage_ && verifyPage_->Running());
}

bool TFrameVesk_Param::eventFilter(QObject* watched, QEvent* event) {
    const QTabBar* tabs = PageControl2->tabBar();
    bool switches = false;
    if (watched == tabs) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const int tab = tabs->tabAt(mouse->position().toPoint());
            switches = tab >= 0 && tab != tabs->currentIndex();
            break;
        }
        case QEvent::Wheel:
            switches = true;
            break;
        case QEvent::KeyPress:
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Home:
            case Qt::Key_End:
                switches = true;
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    } else if (watched == PageControl2 && event->type() == QEvent::KeyPress) {
        // Ctrl+Tab and Ctrl+Shift+Tab from anywhere inside the pages.
        const auto* key = static_cast<QKeyEvent*>(event);
        switches = key->modifiers().testFlag(Qt::ControlModifier) &&
                   (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab);
    }
    if (switches && !PageControl2Changing())
        return true;
    return QWidget::eventFilter(watched, event);
}

void TFrameVesk_Param::keyPressEvent(QKeyEvent* event) {
    // A frame has no default button; this is the dialog's rule for one: Enter that no control
    // took, without modifiers, while the button could take the focus. The calibration page
    // hides the button, and a calibration must never be cut short by a read.
    const bool plain =
        (event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) == Qt::NoModifier;
    if (IsEnter(event) && plain && Btn_ReadDevParams->isVisible() &&
        Btn_ReadDevParams->isEnabled() && FrameCalib1->ButtonReadABC->isEnabled()) {
        Btn_ReadDevParams->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
