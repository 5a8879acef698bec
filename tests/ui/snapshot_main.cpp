// Shows the window against a simulated module, opens the port, presses Read All and saves
// a picture of the window once the reply is in. Used by scripts/screenshot.sh.
//
//   ui_snapshot [--lang LANGUAGE] [--then write-all|node-id-300] OUT.png [PORT]
//
// --then write-all presses Write All after the Read All (recorded in the ledger the
// environment chooses) and saves the window once it is written; --then node-id-300 types
// 300 into the Node ID's high byte.
//
// Without PORT a simulated module is started in-process. The window is in LANGUAGE, from the
// build's translations; English without.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPixmap>

#include <QtCore/qtestsupport_core.h>
#include "build_translations.h"
#include "protocol/units.h"
#include "sim/simulated_module.h"

#include "ui/application.h"
#include "ui/language.h"
#include "ui/main_form.h"
#include "ui/status_texts.h"

namespace {

void Settle(int milliseconds) {
    QTest::qWait(milliseconds);
}

tovra::ModuleSettings DemoSettings() {
    tovra::ModuleSettings s = tovra::InitialWindowSettings();
    s.RfFrequency = 868.0;
    s.RfFactor = 10;  // 1024 chips
    s.RfBw = 8;       // 250K
    s.CustID_H = 2;
    s.CustID_L = 1;
    s.NetID = 12;
    s.Power = 5;
    s.McuParity = 2;  // "EVEN", the widest parity entry
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    tovra::TApplication application(argc, argv);
    QString language = QString::fromLatin1(tovra::kSourceLanguage);
    std::vector<const char*> args;
    std::string then;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lang") == 0 && i + 1 < argc) {
            language = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--then") == 0 && i + 1 < argc) {
            then = argv[++i];
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr,
                     "usage: ui_snapshot [--lang LANGUAGE] [--then write-all|node-id-300] "
                     "OUT.png [PORT]\n");
        return 2;
    }
    const tovra::WindowTranslation translation(language, {BuildTranslationsDir()});
    if (translation.Language() != language) {
        std::fprintf(stderr, "ui_snapshot: %s\n",
                     qPrintable(translation.Problems().join(QLatin1Char('\n'))));
        return 1;
    }
    const QString out = QString::fromLocal8Bit(args[0]);
    std::unique_ptr<tovra::sim::SimulatedModule> own;
    QString port;
    if (args.size() == 2) {
        port = QString::fromLocal8Bit(args[1]);
    } else {
        own = std::make_unique<tovra::sim::SimulatedModule>(DemoSettings());
        if (!own->Start()) {
            std::fprintf(stderr, "ui_snapshot: cannot start a simulated module\n");
            return 1;
        }
        port = QString::fromStdString(own->PortPath());
    }

    tovra::TMainForm form;
    form.show();
    Settle(300);
    // The ports are listed off the window thread; a port given by path may not be listed.
    static_cast<void>(
        QTest::qWaitFor([&] { return form.suiComboBox_PcPort->findText(port) >= 0; }, 2000));

    const int listed = form.suiComboBox_PcPort->findText(port);
    if (listed >= 0) {
        form.suiComboBox_PcPort->SetItemIndex(listed);
    } else {
        form.suiComboBox_PcPort->setEditText(port);
    }
    form.suiButton_OpenPort->click();
    if (!form.Link()->IsOpen()) {
        std::fprintf(stderr, "ui_snapshot: cannot open %s: %s\n", qPrintable(port),
                     form.Link()->LastError().message.c_str());
        return 1;
    }
    QElapsedTimer round_trip;
    round_trip.start();
    form.btn_ReadAll->click();
    const QString successful = tovra::StatusTexts::tr("Successful");
    if (!QTest::qWaitFor([&] { return form.suiStatusBar1->PanelText(1) == successful; }, 5000)) {
        std::fprintf(stderr, "ui_snapshot: no reply to Read All\n");
        return 1;
    }
    // From the press to the loaded controls: write, module reply, reader, queued event.
    std::printf("ui_snapshot: Read All answered in %lld ms\n",
                static_cast<long long>(round_trip.elapsed()));
    if (then == "write-all") {
        form.btn_WriteAll->setFocus();
        form.btn_WriteAll->click();
        const QString written = tovra::WrittenText();
        if (!QTest::qWaitFor([&] { return form.suiStatusBar1->PanelText(1) == written; }, 10000)) {
            std::fprintf(stderr, "ui_snapshot: Write All ended in %s\n",
                         qPrintable(form.suiStatusBar1->PanelText(1)));
            return 1;
        }
    } else if (then == "node-id-300") {
        form.suiNumberEdit_CustID_H->setFocus();
        form.suiNumberEdit_CustID_H->setText(QStringLiteral("300"));
    } else if (!then.empty()) {
        std::fprintf(stderr, "ui_snapshot: --then %s is not known\n", then.c_str());
        return 2;
    }
    Settle(300);
    if (!form.grab().save(out)) {
        std::fprintf(stderr, "ui_snapshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("ui_snapshot: saved %s\n", qPrintable(out));
    return 0;
}
