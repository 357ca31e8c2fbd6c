/*
 * The About dialog, reached through the global FormAbout. The constructor registers the picture
 * resources, builds the Designer form, sets fixed pixel font sizes and colours Label5 and Label6
 * blue as links. The dialog's event filter turns a left-click on Label5 into opening its text as
 * an address, and on Label6 into a new mail to its text. Both go through the replaceable OpenUrl.
 * OK closes the dialog with accept.
 */
#include "Unit_about.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QUrl>

LazyWindow<TFormAbout> FormAbout;

// The default hands addresses to the desktop. A test can assign another callable before a click.
std::function<bool(const QUrl&)> TFormAbout::OpenUrl = &QDesktopServices::openUrl;

namespace {

void SetPixelFont(QWidget* widget, int pixelSize) {
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    widget->setFont(font);
}

} // namespace

// The pictures live in a static library, whose resources are registered by hand; the macro
// must be used outside any namespace.
static void InitAboutResources() {
    Q_INIT_RESOURCE(about);
}

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
    // Registered before setupUi, so the form's pictures are found when it is built.
    InitAboutResources();
    setupUi(this);
    // Title and close button only, with no minimise or maximise. The size is fixed on Windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    SetPixelFont(Label3, 27);
    SetPixelFont(Label7, 16);
    SetPixelFont(Label4, 16);
    SetPixelFont(Label9, 21);
    SetPixelFont(Label1, 15);
    for (QLabel* label : {Label12, Label5, Label13, Label6})
        SetPixelFont(label, 13);
    SetPixelFont(Label2, 19);
    SetPixelFont(OkBtn, 27);

    // Copying Label5's palette keeps its other colours. Only the text turns blue, the same on both
    // link labels.
    QPalette linkPalette = Label5->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xff));
    Label5->setPalette(linkPalette);
    Label6->setPalette(linkPalette);

    connect(OkBtn, &QPushButton::clicked, this, &TFormAbout::OkBtnClick);
    Label5->installEventFilter(this);
    Label6->installEventFilter(this);
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::OkBtnClick() {
    accept();
}

void TFormAbout::Label5Click() {
    // fromUserInput completes a bare host text into a full address, e.g. adding an http scheme.
    OpenUrl(QUrl::fromUserInput(Label5->text()));
}

void TFormAbout::Label6Click() {
    OpenUrl(QUrl(QStringLiteral("mailto:") + Label6->text() + QStringLiteral("?subject=АРМ Vesk")));
}

bool TFormAbout::eventFilter(QObject* watched, QEvent* event) {
    // A label has no click of its own: a left-button release over it counts as one.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = qobject_cast<QLabel*>(watched);
        // The release must fall inside the label, so pressing on it and releasing elsewhere does
        // nothing, as with a button.
        if (mouse->button() == Qt::LeftButton && label &&
            label->rect().contains(mouse->position().toPoint())) {
            if (label == Label5)
                Label5Click();
            else if (label == Label6)
                Label6Click();
            // Consumed, so the label itself never sees this release.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
