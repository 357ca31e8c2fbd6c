// The program's four windows: the main window created at start-up, the others when first used,
// all destroyed in the reverse of the start-up order; with the globals through which the rest
// of the program reaches them.
#pragma once

#include <memory>

class TForm1;
class TFormAbout;
class TFormAtantionWriteCalib;
class TFormProgress;

class ProgramWindows {
public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

private:
    std::unique_ptr<TForm1> main_;
    std::unique_ptr<TFormProgress> progress_;
    std::unique_ptr<TFormAbout> about_;
    std::unique_ptr<TFormAtantionWriteCalib> confirmWrite_;
};
