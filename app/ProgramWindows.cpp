#include "ProgramWindows.h"

#include "Unit1.h"
#include "Unit_about.h"
#include "Unitformatantionwritecalib.h"
#include "Unitprogress.h"

namespace {

template <class Window> Window* Build(std::unique_ptr<Window>& slot) {
    slot = std::make_unique<Window>();
    return slot.get();
}

} // namespace

ProgramWindows::ProgramWindows() {
    main_ = std::make_unique<TForm1>();
    Form1 = main_.get();
    // The hidden windows cost start-up time and may never be opened.
    FormProgress.Provide([this] { return Build(progress_); });
    FormAbout.Provide([this] { return Build(about_); });
    FormAtantionWriteCalib.Provide([this] { return Build(confirmWrite_); });
}

ProgramWindows::~ProgramWindows() {
    FormAtantionWriteCalib = nullptr;
    confirmWrite_.reset();
    FormAbout = nullptr;
    about_.reset();
    FormProgress = nullptr;
    progress_.reset();
    // The main window's link closes the port.
    Form1 = nullptr;
    main_.reset();
}
