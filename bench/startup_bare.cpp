// The yardstick of the start-up benchmark: a bare QMainWindow of the main window's size.
#include "FirstPaint.h"

#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    new FirstPaint(app);
    QMainWindow window;
    window.resize(983, 682);
    window.show();
    return app.exec();
}
