// Write All: the window hands the port to the tool's one write path, which records the
// module's settings in the ledger before it writes them over, and takes the port back.

#include <utility>

#include <QApplication>
#include <QMetaObject>

#include "ledger/ledger_choice.h"
#include "ledger/ledger_store.h"
#include "serial/port_identity.h"
#include "serial/port_list.h"
#include "ui/main_form.h"

namespace tovra {

namespace {

// The module's answers while the write ran, as the write path tells them.
QString ResultLine(const PortResult& result) {
    return result.Ok() ? TMainForm::tr("Written and verified by a read-back.")
                       : QString::fromStdString(result.error);
}
}  // namespace

void TMainForm::StartRecordedWrite(const ModuleSettings& settings, bool restore) {
    WindowWriteRequest request;
    request.restore = restore;
    request.port = opened_port_;
    request.line = {opened_line_.baud, static_cast<Parity>(opened_line_.parity)};
    request.settings = settings;
    // The stable id is found on the write's thread: listing the ports reads sysfs and udev,
    // which the window does not wait for.

    // The write path opens the port itself; the window's own link lets it go meanwhile.
    link_->Close();
    ReplyTicks = -1;  // the write path has its own time-outs
    awaited_write_.reset();
    ShowRequestStatus(QStringLiteral("......"));
    // The buttons go off meanwhile, which would move the focus on; it comes back after.
    QWidget* focused = QApplication::focusWidget();
    focus_before_write_ = focused != nullptr && isAncestorOf(focused) ? focused : nullptr;
    UndoAction->setEnabled(false);
    btn_WriteAll->setEnabled(false);
    btn_ReadAll->setEnabled(false);
    suiButton_OpenPort->setEnabled(false);
    suiGroupCtrl->setEnabled(false);
    write_job_.Start(std::move(request), [this](WindowWriteOutcome outcome) {
        // Queued to the window thread; dropped if the window is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome)]() mutable { OnWriteDone(std::move(outcome)); },
            Qt::QueuedConnection);
    });
}

void TMainForm::OnWriteDone(WindowWriteOutcome outcome) {
    write_job_.Finish();
    if (!link_) {
        return;
    }
    suiButton_OpenPort->setEnabled(true);
    const Parity parity = static_cast<Parity>(opened_line_.parity);
    if (!link_->Open(opened_port_, opened_line_.baud, parity)) {
        const SerialError why = link_->LastError();
        ShowPortClosedState();
        ShowRequestStatus(
            OpenFailureText(why.kind, opened_port_),
            tr("After the Write All (%1) the port could not be opened again: %2")
                .arg(ResultLine(outcome.result), QString::fromStdString(why.message)));
        module_line_.reset();
        module_moved_to_.reset();
        return;
    }
    ShowPortOpenState();
    ShowWriteOutcome(outcome);
    if (focus_before_write_ && focus_before_write_->isEnabled()) {
        focus_before_write_->setFocus(Qt::OtherFocusReason);
    }
    focus_before_write_ = nullptr;
}

void TMainForm::UndoLastWrite() {
    if (!link_ || !link_->IsOpen() || write_job_.Running() || !services_.confirm) {
        return;
    }
    // The ledger as the write will choose it, for the command shown; a choice that gives
    // none is the write's to report.
    ChosenLedger chosen;
    try {
        chosen = ResolveLedger(LedgerChoice{});
    } catch (const std::exception&) {
        chosen.name = DefaultLedgerPath();
    }
    // Shown to the user: the ledger's name without its password.
    const WriteRecordNote note{opened_port_,        RedactedLedgerName(chosen.name),
                               DefaultLedgerPath(), {},
                               chosen.fleet,        PasswordSource(chosen.name)};
    const QString port = QString::fromStdString(opened_port_);
    const QString question =
        tr("Write back the settings the module on %1 had before its last write?").arg(port) +
        QStringLiteral("\n\n") +
        tr("They are taken from the ledger, where the module is found by its stable id, "
           "and the undo is recorded there too. The same from a terminal, after Close:") +
        QStringLiteral("\n") + RestoreCommand(note);
    if (!services_.confirm(tr("Undo the last Write All"), question)) {
        return;
    }
    StartRecordedWrite(ModuleSettings{}, true);
}

void TMainForm::ShowWriteOutcome(const WindowWriteOutcome& outcome) {
    const PortResult& r = outcome.result;
    const WriteRecordNote note{opened_port_,         outcome.ledger, DefaultLedgerPath(),
                               outcome.ledger_error, outcome.fleet,  outcome.password_from};
    if (outcome.nothing_to_restore) {
        ShowRequestStatus(NothingToUndoText(), QString::fromStdString(r.error));
        return;
    }
    if (r.Ok()) {
        LoadSettings(r.after);
        // The module answers at its old UART setting and takes the new one after: it moved
        // when the write changed it from what the module held.
        const PortLine line = ModuleLine(r.target);
        awaited_write_ = AwaitedWrite{line, line != ModuleLine(r.before)};
        if (!outcome.ledger_error.empty()) {
            ShowReplyStatus(&r.after);
            ShowRequestStatus(
                StatusTexts::tr("Error:Ledger!"),
                ResultLine(r) + QLatin1Char('\n') + WrittenButNotRecorded(note, r.have_settings));
            return;
        }
        const bool restored = !outcome.restored_from.empty();
        const QString story =
            restored ? RestoredStory(note, outcome.restored_from, outcome.restored_time)
                     : ResultLine(r) + QLatin1Char('\n') + RecordedText(note, r.write_sent);
        ShowReplyStatus(&r.after, story);
        // Unless the module's UART moved, which the panel must say first: what was done.
        if (!module_moved_to_) {
            ShowStatus(restored ? RestoredText() : WrittenText(), kPanelRequest);
        }
        return;
    }
    QStringList story;
    QString panel;
    if (!r.write_sent && !outcome.ledger_error.empty()) {
        ShowRequestStatus(StatusTexts::tr("Error:Ledger!"), LedgerRefusedText(note));
        return;
    }
    // First whether the module may hold the new settings, then why.
    if (!r.write_sent && outcome.timed_out) {
        story << tr(
            "Nothing was written: the module did not answer the Read All that goes before "
            "every Write All, whose reply is recorded first.");
    } else if (r.write_sent) {
        story << tr("The Write All went out: the module may hold the new settings.");
    }
    if (outcome.timed_out) {
        panel = StatusTexts::tr("Error:TimeOut!");
        TimeOutContext context{opened_port_, opened_line_, module_moved_to_, std::nullopt};
        if (outcome.reached == PortState::Writing && ModuleLine(r.target) != ModuleLine(r.before)) {
            context.write_may_have_moved_to = ModuleLine(r.target);
        }
        story << TimeOutExplanation(context);
    } else {
        panel = r.write_sent ? StatusTexts::tr("Error:NotVerified!")
                             : StatusTexts::tr("Error:NotWritten!");
        story << ResultLine(r);
        // Unless the reason says so already.
        if (!r.write_sent && r.failure != WriteFailure::Unsendable &&
            r.failure != WriteFailure::LedgerUnusable) {
            story << tr("Nothing was written.");
        }
    }
    if (r.write_sent) {
        story << (outcome.ledger_error.empty() ? RecordedText(note, true)
                                               : WrittenButNotRecorded(note, r.have_settings));
    }
    ShowRequestStatus(panel, story.join(QLatin1Char('\n')));
}

}  // namespace tovra
