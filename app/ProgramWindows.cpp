#include "ProgramWindows.h"

#include "Unit1.h"
#include "Unit_about.h"
#include "Unitformatantionwritecalib.h"
#include "Unitprogress.h"

ProgramWindows::ProgramWindows() {
    main_ = std::make_unique<TForm1>();
    Form1 = main_.get();
    progress_ = std::make_unique<TFormProgress>();
    FormProgress = progress_.get();
    about_ = std::make_unique<TFormAbout>();
    FormAbout = about_.get();
    confirmWrite_ = std::make_unique<TFormAtantionWriteCalib>();
    FormAtantionWriteCalib = confirmWrite_.get();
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
