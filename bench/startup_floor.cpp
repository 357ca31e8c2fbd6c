// The start-up benchmark's floor: what the workstation shows before a device answers (the menu
// bar, the two tabs, the connection group in the window's fonts) and nothing else, with none of
// the workstation's libraries. No build of the workstation can start faster than this.
#include "FirstPaint.h"
#include "FormLook.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QWidget* ConnectionPage() {
    auto* page = new QWidget;
    page->setFont(MainWindowFont(15));
    auto* group = new QGroupBox;
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(QStringLiteral("Порт :")));
    row->addWidget(new QComboBox);
    row->addWidget(new QPushButton(QStringLiteral("Проверить связь")));
    auto* column = new QVBoxLayout(page);
    column->addWidget(new QLabel(QStringLiteral("Параметры связи")));
    column->addWidget(group);
    column->addStretch();
    return page;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    new FirstPaint(app);
    QMainWindow window;
    window.setFont(MainWindowFont(11));
    window.menuBar()->addAction(QStringLiteral("Выход"));
    window.menuBar()->addMenu(QStringLiteral("Помощь"))->addAction(QStringLiteral("О программе"));
    auto* tabs = new QTabWidget;
    tabs->addTab(ConnectionPage(), QStringLiteral("Настройки"));
    tabs->addTab(new QWidget, QStringLiteral("Измерение"));
    window.setCentralWidget(tabs);
    window.resize(983, 682);
    window.show();
    return app.exec();
}
