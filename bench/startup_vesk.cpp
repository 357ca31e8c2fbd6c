// The workstation's start-up as main() does it, ending once the main window has been painted.
#include "Application.h"
#include "FirstPaint.h"
#include "StartUp.h"

int main(int argc, char* argv[]) {
    Application app(argc, argv);
    new FirstPaint(app);
    StartUp startUp(app);
    startUp.OpenWindows();
    return app.exec();
}
