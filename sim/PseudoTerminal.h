// The pseudo-terminal that stands in for the transducer's serial adapter.
#pragma once

#include <string>

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal() { Close(); }

    // Creates the master and a raw slave at that speed (1200 or 9600); false with a reason when
    // the system refuses.
    bool Open(int baud, std::string* error);
    // Closes both sides, as a pulled adapter would: a client's open port then fails.
    void Close();

    bool isOpen() const { return master_ >= 0; }
    int masterFd() const { return master_; }
    // Readable when some other process opened or closed the slave.
    int watchFd() const { return watch_; }
    const std::string& slavePath() const { return slavePath_; }

    // Reads the open and close events of other processes. When the last client has gone, what
    // it left unread is dropped, as a real line loses what nobody listens to.
    void TakeClientEvents();
    // Whether some other process has the port open (assumed so when that cannot be watched).
    bool hasClient() const { return clients_ > 0 || watch_ < 0; }

private:
    int master_ = -1;
    // Held open so the master stays usable while the workstation closes and reopens the port
    // (a master with no slave open reads EIO).
    int slave_ = -1;
    int watch_ = -1;
    int clients_ = 0;
    std::string slavePath_;
};

// Points link at target, replacing whatever was there; false with a reason on failure.
bool PublishLink(const std::string& link, const std::string& target, std::string* error);
// Removes link if it still points at target (another simulator may have taken the name).
void RemoveLink(const std::string& link, const std::string& target);
