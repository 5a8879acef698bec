#pragma once

// The texts the window shows in its status bar and their tooltips, apart from the fixed
// ones of the request panel ("......", "Successful", ...).

#include <optional>
#include <string>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "ledger/ledger_name.h"
#include "serial/serial_error.h"

namespace tovra {

// The context the status bar's texts are translated in, wherever the window writes them:
// StatusTexts::tr("Successful").
class StatusTexts {
    Q_DECLARE_TR_FUNCTIONS(tovra::StatusTexts)
};

// A serial line as the window's lists name it: a speed and a parity position
// (0 "NO", 1 "ODD", 2 "EVEN").
struct PortLine {
    unsigned baud = 0;
    unsigned parity = 0;
    bool operator==(const PortLine&) const = default;
};

// "115200 EVEN".
QString LineName(const PortLine& line);
// "115200 baud, parity EVEN".
QString LineDescription(const PortLine& line);

// The request panel's text for an Open of this port that failed this way, e.g.
// "Error:PortBusy!".
QString OpenFailureText(SerialErrorKind kind, const std::string& port);
// Every text OpenFailureText gives.
QStringList OpenFailureTexts();

// What the window knows when a request times out.
struct TimeOutContext {
    std::string port;    // as opened, e.g. "/dev/ttyUSB0" or "COM5"; empty if none was
    PortLine port_line;  // the line the port was opened with
    // Where an answered Write All put the module's own UART, when that is not the port's.
    std::optional<PortLine> module_moved_to;
    // Where the Write All that timed out would move it: the module may have taken the new
    // setting and answered at it.
    std::optional<PortLine> write_may_have_moved_to;
};

// The tooltip of "Error:TimeOut!": what usually keeps a module from answering, and the
// command that finds its speed and parity.
QString TimeOutExplanation(const TimeOutContext& context);

// After a Write All that moved the module's UART away from the port's line: the request
// panel's text ("Reopen at 115200 EVEN") and its tooltip.
QString ReopenText(const PortLine& module_line);
QString ReopenExplanation(const std::string& port, const PortLine& port_line,
                          const PortLine& module_line);

// Where a Write All from the window is recorded and how to undo it.
struct WriteRecordNote {
    std::string port;            // as opened
    std::string ledger;          // as recorded in; may be empty when there is no place for one
    std::string default_ledger;  // the command line's own, which needs no --ledger
    std::string ledger_error;    // why the ledger could not take the record, if it could not
    std::string fleet = kDefaultFleet;  // the fleet in a database ledger
    std::string password_from;          // where a database's password comes from (PasswordSource)
};

// "tovra-rf restore --port /dev/ttyUSB0", with --ledger when it is not the default one and
// --fleet when it is not the default fleet.
QString RestoreCommand(const WriteRecordNote& note);
// After a write that went out: where its record is, and the command that puts the
// settings from before back.
QString RecordedText(const WriteRecordNote& note, bool write_sent);
// The module may hold the new settings, but the ledger did not take the record.
QString WrittenButNotRecorded(const WriteRecordNote& note, bool settings_read);
// The ledger could not be opened: nothing was written.
QString LedgerRefusedText(const WriteRecordNote& note);
// The request panel's texts for a Write All that did not end well, besides the time-out.
QStringList WriteFailureTexts();

}  // namespace tovra
