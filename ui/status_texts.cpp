#include "ui/status_texts.h"

#include <array>

#include "protocol/units.h"
#include "serial/port_name.h"
#include "ui/list_texts.h"

namespace tovra {

namespace {

// A port name as a shell takes it: quoted when it holds anything but the usual characters.
QString ShellWord(const std::string& text) {
    const QString word = QString::fromStdString(text);
    for (const QChar c : word) {
        if (!c.isLetterOrNumber() && !QStringLiteral("/._:-\\").contains(c)) {
            return QStringLiteral("\"%1\"").arg(word);
        }
    }
    return word;
}

constexpr std::array kOpenFailureKinds{
    SerialErrorKind::None,
    SerialErrorKind::NotFound,
    SerialErrorKind::NotSerialPort,
    SerialErrorKind::Busy,
    SerialErrorKind::PermissionDenied,
    SerialErrorKind::UnsupportedSetting,
    SerialErrorKind::IoError,
    SerialErrorKind::DeviceGone,
};

}  // namespace

QString LineName(const PortLine& line) {
    return QStringLiteral("%1 %2").arg(line.baud).arg(ParityText(line.parity));
}

QString LineDescription(const PortLine& line) {
    //: %1 is a speed such as 115200, %2 a parity as its list shows it ("NO", "ODD", "EVEN").
    return StatusTexts::tr("%1 baud, parity %2").arg(line.baud).arg(ParityText(line.parity));
}

QString OpenFailureText(SerialErrorKind kind, const std::string& port) {
    switch (kind) {
        case SerialErrorKind::NotFound:
            // For a port on another host: nothing answers at that address.
            return IsNetworkPortName(port) ? StatusTexts::tr("Error:NoServer!")
                                           : StatusTexts::tr("Error:NoSuchPort!");
        case SerialErrorKind::NotSerialPort:
            return StatusTexts::tr("Error:NotSerialPort!");
        case SerialErrorKind::Busy:
            return StatusTexts::tr("Error:PortBusy!");
        case SerialErrorKind::PermissionDenied:
            return StatusTexts::tr("Error:NoPermission!");
        case SerialErrorKind::UnsupportedSetting:
            return StatusTexts::tr("Error:LineSetting!");
        case SerialErrorKind::DeviceGone:
            return StatusTexts::tr("Error:PortLost!");
        case SerialErrorKind::None:
        case SerialErrorKind::IoError:
            break;
    }
    return StatusTexts::tr("Error:OpenFailed!");
}

QStringList OpenFailureTexts() {
    QStringList texts;
    for (const SerialErrorKind kind : kOpenFailureKinds) {
        for (const char* port : {"/dev/ttyUSB0", "rfc2217://host:2000"}) {
            const QString text = OpenFailureText(kind, port);
            if (!texts.contains(text)) {
                texts << text;
            }
        }
    }
    return texts;
}

QString TimeOutExplanation(const TimeOutContext& context) {
    const QString port_line = LineDescription(context.port_line);
    QStringList lines;
    lines << StatusTexts::tr("No reply within about 3 seconds.");
    if (context.module_moved_to) {
        lines << StatusTexts::tr(
                     "The last Write All set the module's own UART to %1, but the port is "
                     "open at %2: press Close, choose %3 in Usart and press Open.")
                     .arg(LineDescription(*context.module_moved_to), port_line,
                          LineName(*context.module_moved_to));
    } else if (context.write_may_have_moved_to) {
        lines << StatusTexts::tr(
                     "This Write All set the module's own UART to %1; the module may have taken "
                     "it and answered at that setting. Press Close, choose %2 in Usart, press "
                     "Open and Read All to see.")
                     .arg(LineDescription(*context.write_may_have_moved_to),
                          LineName(*context.write_may_have_moved_to));
    }
    const bool line_fixed = IsRawNetworkPortName(context.port);
    lines << StatusTexts::tr("Likely causes:");
    if (line_fixed) {
        lines << StatusTexts::tr(
            "- the module's own speed or parity is not that of the server's line (its server "
            "sets the line of a socket:// port);");
    } else {
        lines << StatusTexts::tr("- the module's own speed or parity is not the port's (%1);")
                     .arg(port_line);
    }
    lines << StatusTexts::tr("- the module has no power, or its RX and TX are not wired;");
    // No port was opened when the request went out: the advice names none.
    lines << (context.port.empty() ? StatusTexts::tr("- the port is not the module's port.")
                                   : StatusTexts::tr("- %1 is not the module's port.")
                                         .arg(QString::fromStdString(context.port)));
    if (line_fixed) {
        lines << StatusTexts::tr(
            "tovra-rf detect finds the module's speed and parity through the server's "
            "rfc2217:// port.");
    } else {
        lines << StatusTexts::tr("To find the module's speed and parity, press Close and run:");
        lines << QStringLiteral("tovra-rf detect --port %1")
                     .arg(context.port.empty() ? QStringLiteral("PORT") : ShellWord(context.port));
    }
    return lines.join(QLatin1Char('\n'));
}

QString ReopenText(const PortLine& module_line) {
    //: In the status bar's middle panel, 150 pixels wide; %1 is e.g. "115200 EVEN".
    return StatusTexts::tr("Reopen at %1").arg(LineName(module_line));
}

QString ReopenExplanation(const std::string& port, const PortLine& port_line,
                          const PortLine& module_line) {
    const QString text =
        StatusTexts::tr(
            "Successful: the module took the new settings. Its own UART now runs at %1, but "
            "the port is open at %2, so the module will not understand the next request.")
            .arg(LineDescription(module_line), LineDescription(port_line)) +
        QLatin1Char('\n');
    if (IsRawNetworkPortName(port)) {
        return text + StatusTexts::tr(
                          "The server sets the line of %1: set it to %2 there (for ser2net, in "
                          "its configuration), then press Close and Open.")
                          .arg(QString::fromStdString(port), LineDescription(module_line));
    }
    return text + StatusTexts::tr(
                      "Press Close, choose BaudRate %1 and Parity %2 in Usart, and "
                      "press Open.")
                      .arg(module_line.baud)
                      .arg(ParityText(module_line.parity));
}

QString RestoreCommand(const WriteRecordNote& note) {
    QString command = QStringLiteral("tovra-rf restore --port %1").arg(ShellWord(note.port));
    if (note.ledger != note.default_ledger) {
        command += QStringLiteral(" --ledger %1").arg(ShellWord(note.ledger));
    }
    if (note.fleet != kDefaultFleet) {
        command += QStringLiteral(" --fleet %1").arg(ShellWord(note.fleet));
    }
    return command;
}

QString RecordedText(const WriteRecordNote& note, bool write_sent) {
    if (!write_sent) {
        return StatusTexts::tr("Recorded in %1; nothing was written.")
            .arg(QString::fromStdString(note.ledger));
    }
    return StatusTexts::tr(
               "Recorded in %1 with the settings from before. To put them back, choose \"Undo "
               "the last Write All\" in the window's menu (Alt+Space), or press Close and "
               "run:\n%2")
        .arg(QString::fromStdString(note.ledger), RestoreCommand(note));
}

QString RestoredStory(const WriteRecordNote& note, const std::string& record,
                      const std::string& time) {
    const QString whose =
        time.empty() ? StatusTexts::tr("Put back the settings from before the write of %1.")
                           .arg(QString::fromStdString(record))
                     //: %1 is the time of the write undone, %2 its record, e.g. ledger.jsonl#12.
                     : StatusTexts::tr("Put back the settings from before the write of %1 (%2).")
                           .arg(QString::fromStdString(time), QString::fromStdString(record));
    return whose + QLatin1Char('\n') +
           StatusTexts::tr("Written and verified by a read-back; the undo is recorded in %1 too.")
               .arg(QString::fromStdString(note.ledger));
}

QString WrittenButNotRecorded(const WriteRecordNote& note, bool settings_read) {
    QString text =
        StatusTexts::tr("The ledger %1 did not take the record of this Write All: %2.")
            .arg(QString::fromStdString(note.ledger), QString::fromStdString(note.ledger_error));
    if (settings_read) {
        text +=
            QLatin1Char('\n') + StatusTexts::tr(
                                    "The settings from before are not recorded: tovra-rf restore "
                                    "cannot put them back. Free the ledger's disk before the next "
                                    "Write All.");
    }
    return text;
}

QString LedgerRefusedText(const WriteRecordNote& note) {
    const QString why = QString::fromStdString(note.ledger_error);
    const QString refused = note.ledger.empty()
                                ? StatusTexts::tr("The ledger cannot be written: %1.").arg(why)
                                : StatusTexts::tr("The ledger %1 cannot be written: %2.")
                                      .arg(QString::fromStdString(note.ledger), why);
    return refused + QLatin1Char('\n') +
           StatusTexts::tr(
               "Nothing was written to the module: every Write All records the "
               "module's settings from before first, so that tovra-rf restore can "
               "put them back.") +
           QLatin1Char('\n') +
           StatusTexts::tr(
               "Free the disk, or set TOVRA_RF_LEDGER to a file that can be "
               "written and start the window again.");
}

QString WrittenText() {
    //: In the status bar's middle panel, 150 pixels wide: the Write All went out, was read
    //: back and is in the ledger with the settings from before.
    return StatusTexts::tr("Written, recorded");
}

QString RestoredText() {
    //: In the status bar's middle panel, 150 pixels wide: the undo of a Write All went out,
    //: was read back and is in the ledger.
    return StatusTexts::tr("Restored, recorded");
}

QString NothingToUndoText() {
    //: In the status bar's middle panel, 150 pixels wide.
    return StatusTexts::tr("Error:NoRecord!");
}

QString FrequencyRangeText() {
    //: In the status bar's middle panel, 150 pixels wide: the frequencies the module tunes.
    return StatusTexts::tr("Only %1–%2 MHz!")
        .arg(kMinFrequencyMHz, 0, 'f', 0)
        .arg(kMaxFrequencyMHz, 0, 'f', 0);
}

QString ByteRangeText() {
    //: In the status bar's middle panel, 150 pixels wide: what a byte of an id holds.
    return StatusTexts::tr("Only %1–%2!").arg(0).arg(255);
}

QString FrameBreakText(const QString& part, const QString& bytes) {
    //: In the status bar's middle panel, 150 pixels wide: %1 is a group's caption or "the
    //: checksum", %2 two bytes such as "0D 0A" that would end or restart the frame.
    return StatusTexts::tr("%1 makes %2!").arg(part, bytes);
}

QStringList RequestOutcomeTexts() {
    return {WrittenText(), RestoredText(), NothingToUndoText(), FrequencyRangeText(),
            ByteRangeText()};
}

QStringList WriteFailureTexts() {
    return {StatusTexts::tr("Error:Ledger!"), StatusTexts::tr("Error:NotWritten!"),
            StatusTexts::tr("Error:NotVerified!")};
}

}  // namespace tovra
