// The radio figures in the tooltips of the frequency edit and the spreading-factor and
// bandwidth lists, driven through the controls as a user (or a Read All) changes them.

#include <QTest>

#include "form_fixture.h"
#include "suites.h"
#ifdef TOVRA_UI_END_TO_END
#include "protocol/units.h"
#include "sim/simulated_module.h"
#endif

using tovra::ui::NumberEdit;

namespace {

// The window reads TOVRA_RF_REGION when it starts; empty: none.
class RegionVariable {
  public:
    // The variable must be set before the FormFixture is built, since the window reads it when it
    // starts. It is unset when this object leaves scope, so the next test begins without it.
    explicit RegionVariable(const char* value) { qputenv("TOVRA_RF_REGION", value); }
    ~RegionVariable() { qunsetenv("TOVRA_RF_REGION"); }
};

// The frequency edit's tooltip; the tests compare the two lists' tooltips against it.
QString Tip(const FormFixture& f) {
    return f->suiNumberEdit_RfFrequency->toolTip();
}

void TypeFrequency(NumberEdit* edit, const QString& keys) {
    edit->setFocus();
    // Selecting all first makes the typed keys replace the whole value instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, keys);
}

}  // namespace

class RadioTooltipsTest : public QObject {
    Q_OBJECT

  private slots:
    // With SF11 at 125K, a symbol is 2048 chips / 125000 Hz = 16.384 ms, and 11 × 125000 / 2048 ×
    // 4/5 = 537.11 bit/s. All three controls must carry the same tooltip.
    void TheThreeControlsShowTheFiguresOfTheInitialValues() {
        RegionVariable none("");
        FormFixture f;
        const QString tip = Tip(f);
        QVERIFY2(tip.contains(QStringLiteral("2048 chips (SF11) at 125K: 537.11 bit/s, symbols of "
                                             "16.384 ms")),
                 qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("16 bytes: 659.456 ms on the air<br>64 bytes: "
                                             "1560.576 ms on the air")),
                 qPrintable(tip));
        // -174 + 10 log10(125000) + 6 - 17.5 = -134.53 dBm.
        QVERIFY2(
            tip.contains(QStringLiteral("Sensitivity: -134.5 dBm (SX1276 datasheet: -133 dBm)")),
            qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("No region set")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("coding rate 4/5, 8 preamble symbols")),
                 qPrintable(tip));
        QCOMPARE(f->suiComboBox_RfFactor->toolTip(), tip);
        QCOMPARE(f->suiComboBox_RFBW->toolTip(), tip);
    }

    void ListsPickedWithTheKeyboardUpdateEveryTooltip() {
        RegionVariable none("");
        FormFixture f;
        f->show();
        f->suiComboBox_RfFactor->setFocus();
        // Home picks the first entry, 128 chips (SF7): 7 × 125000 / 128 × 4/5 = 5468.75 bit/s.
        QTest::keyClick(f->suiComboBox_RfFactor, Qt::Key_Home);
        QCOMPARE(f->suiComboBox_RfFactor->Text(), QStringLiteral("128"));
        QVERIFY2(Tip(f).contains(QStringLiteral("128 chips (SF7) at 125K: 5468.75 bit/s")),
                 qPrintable(Tip(f)));
        f->suiComboBox_RFBW->setFocus();
        // End picks 500K: 7 × 500000 / 128 × 4/5 = 21875 bit/s. Changing one list must rewrite the
        // tooltips of all three controls.
        QTest::keyClick(f->suiComboBox_RFBW, Qt::Key_End);
        QCOMPARE(f->suiComboBox_RFBW->Text(), QStringLiteral("500K"));
        const QString tip = f->suiComboBox_RfFactor->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("128 chips (SF7) at 500K: 21875 bit/s")),
                 qPrintable(tip));
        QCOMPARE(f->suiNumberEdit_RfFrequency->toolTip(), tip);
        QCOMPARE(f->suiComboBox_RFBW->toolTip(), tip);
    }

    void TypedFrequenciesAreCheckedAgainstTheRegion() {
        RegionVariable eu("eu868");
        FormFixture f;
        f->show();
        // 434.00 MHz, the initial value, lies outside EU868.
        QVERIFY2(Tip(f).contains(QStringLiteral("<b>Warning:</b> EU868: 434.00 MHz is outside")),
                 qPrintable(Tip(f)));
        // 868.65 MHz falls between two EU868 sub-bands and must still be reported, though not as
        // inside either one.
        TypeFrequency(f->suiNumberEdit_RfFrequency, QStringLiteral("868.65"));
        QVERIFY2(Tip(f).contains(QStringLiteral("868.65 MHz lies in the gap between the "
                                                "sub-bands 868.00-868.60 MHz and 868.70-869.20")),
                 qPrintable(Tip(f)));
        TypeFrequency(f->suiNumberEdit_RfFrequency, QStringLiteral("868.1"));
        const QString tip = Tip(f);
        // Once inside a sub-band the warning is gone. Messages an hour are rounded down: 36000 /
        // 659.456 = 54.6 gives 54.
        QVERIFY2(!tip.contains(QStringLiteral("Warning")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("EU868: 868.10 MHz is in the sub-band "
                                             "868.00-868.60 MHz: duty cycle 1 %")),
                 qPrintable(tip));
        // 36 s an hour: 54 messages of 659.456 ms, 23 of 1560.576 ms.
        QVERIFY2(tip.contains(QStringLiteral("16 bytes: 659.456 ms on the air, at most 54 an "
                                             "hour<br>64 bytes: 1560.576 ms on the air, at most "
                                             "23 an hour")),
                 qPrintable(tip));
    }

    void TheRegionsRulesAndUnknownNames() {
        {
            RegionVariable us("US915");
            FormFixture f;
            TypeFrequency(f->suiNumberEdit_RfFrequency, QStringLiteral("915"));
            QVERIFY2(Tip(f).contains(QStringLiteral("<b>Warning:</b> US915: a module that stays "
                                                    "on one channel at 125 kHz")),
                     qPrintable(Tip(f)));
        }
        {
            // Listen before talk is a rule shown, not a warning; 923.0 MHz allows 0.4 s.
            RegionVariable jp("JP920");
            FormFixture f;
            TypeFrequency(f->suiNumberEdit_RfFrequency, QStringLiteral("923"));
            QVERIFY2(Tip(f).contains(QStringLiteral("listen before talk (sense 5 ms, send only "
                                                    "below -80 dBm)")),
                     qPrintable(Tip(f)));
            // 659.456 ms is longer than the 400 ms allowed, so the hourly count is 0 rather than a
            // fraction.
            QVERIFY2(Tip(f).contains(QStringLiteral("than the 400 ms a transmission may last")),
                     qPrintable(Tip(f)));
            // As `airtime` counts them: none an hour of a message longer than that.
            QVERIFY2(Tip(f).contains(QStringLiteral("16 bytes: 659.456 ms on the air, at most 0 "
                                                    "an hour")),
                     qPrintable(Tip(f)));
        }
        RegionVariable mars("Mars");
        FormFixture f;
        // An unknown name is reported in the tooltip together with the names that are known.
        QVERIFY2(Tip(f).contains(QStringLiteral("TOVRA_RF_REGION names no known region "
                                                "(\"Mars\"); known: EU868, EU433")),
                 qPrintable(Tip(f)));
    }

#ifdef TOVRA_UI_END_TO_END
    void ReadAllUpdatesTheTooltips() {
        RegionVariable eu("EU868");
        // RfFactor 9 and RfBw 8 are the codes for 512 chips and 250K.
        tovra::ModuleSettings settings = tovra::InitialWindowSettings();
        settings.RfFrequency = 869.525;
        settings.RfFactor = 9;  // 512 chips
        settings.RfBw = 8;      // 250K
        tovra::sim::SimulatedModule sim(settings);
        QVERIFY(sim.Start());
        FormFixture f({Port(sim.PortPath().c_str(), "simulated module")});
        f->show();
        // Opening has to wait until the port list holds the module's single port.
        QTRY_COMPARE(f->suiComboBox_PcPort->Count(), 1);
        f->suiButton_OpenPortClick();
        QVERIFY(f->Link()->IsOpen());
        f->btn_ReadAllClick();
        // The reply arrives asynchronously, so the tooltip is polled for up to 5000 ms. 869.525
        // MHz is shown rounded as 869.53, inside the 10 % sub-band.
        QTRY_VERIFY2_WITH_TIMEOUT(Tip(f).contains(QStringLiteral("512 chips (SF9) at 250K")),
                                  qPrintable(Tip(f)), 5000);
        QVERIFY2(Tip(f).contains(QStringLiteral("EU868: 869.53 MHz is in the sub-band "
                                                "869.40-869.65 MHz: duty cycle 10 %")),
                 qPrintable(Tip(f)));
        f->suiButton_OpenPortClick();
        sim.Stop();
    }
#endif
};

int RunRadioTooltipsTests(int argc, char** argv) {
    // Runs every slot of this suite; qExec returns non-zero when any test fails.
    RadioTooltipsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "radio_tooltips_test.moc"
