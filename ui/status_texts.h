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
};

// "tovra-rf restore --port /dev/ttyUSB0", with --ledger when it is not the default one and
// --fleet when it is not the default fleet.
QString RestoreCommand(const WriteRecordNote& note);
// After a write that went out: where its record is, and the menu entry and the command
// that put the settings from before back.
QString RecordedText(const WriteRecordNote& note, bool write_sent);
// After an undo: whose settings went back (the record "LEDGER#N" and its write's time),
// and where the undo itself is recorded.
QString RestoredStory(const WriteRecordNote& note, const std::string& record,
                      const std::string& time);
// The module may hold the new settings, but the ledger did not take the record.
QString WrittenButNotRecorded(const WriteRecordNote& note, bool settings_read);
// The ledger could not be opened: nothing was written.
QString LedgerRefusedText(const WriteRecordNote& note);
// The request panel's texts for a Write All that did not end well, besides the time-out.
QStringList WriteFailureTexts();

// The request panel after a Write All that was written, verified and recorded, and after
// an undo of one, so that neither reads like the "Successful" of a Read All.
QString WrittenText();
QString RestoredText();
// The undo found no write of the module in the ledger.
QString NothingToUndoText();
// The range a refused or capped number must lie in, where the panel shows the refusal:
// "Only 140–990 MHz!", "Only 0–255!".
QString FrequencyRangeText();
QString ByteRangeText();
// A Write All whose frame the bytes (e.g. "0D 0A") of part (a group's caption, the
// checksum) would end or restart: "Node ID makes 0D 0A!".
QString FrameBreakText(const QString& part, const QString& bytes);
// Every text above, for the checks that they fit the panel.
QStringList RequestOutcomeTexts();

}  // namespace tovra
