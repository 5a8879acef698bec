// The window's language: which one is chosen from the command line and the system, and the
// real window in each translation, checked through its widgets.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMenu>
#include <QTest>

#include "build_translations.h"
#include "form_fixture.h"
#include "suites.h"
#include "ui/command_line.h"
#include "ui/controls/title_bar.h"
#include "ui/language.h"

#ifdef TOVRA_UI_END_TO_END
#include "sim_bench.h"
#endif

using tovra::TMainForm;

namespace {

// The window's translations, as the build makes them.
std::unique_ptr<tovra::WindowTranslation> Translation(const QString& language) {
    return std::make_unique<tovra::WindowTranslation>(language,
                                                      QStringList{BuildTranslationsDir()});
}

// Copies each argument with toStdString, keeping the order, into the std::string vector that
// ParseWindowCommandLine takes; an empty list gives an empty vector.
std::vector<std::string> Arguments(const QStringList& arguments) {
    std::vector<std::string> args;
    for (const QString& a : arguments) {
        args.push_back(a.toStdString());
    }
    return args;
}

}  // namespace

// Qt Test suite: each slot that has a _data partner runs once per row the partner adds, and reads
// that row's columns with QFETCH by column name and type.
class LanguageTest : public QObject {
    Q_OBJECT

  private slots:
    // Names as locales, environments and Windows give them, against en, de and zh_CN.
    void MatchLanguage_data() {
        // Each row gives the names in order of preference and the language MatchLanguage should
        // return for them; an empty spoken means none of the names has a translation.
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QString>("spoken");
        // The expected language goes through fromLatin1, which is enough because every expected
        // name here is ASCII.
        const auto row = [](const char* name, const QStringList& wanted, const char* spoken) {
            QTest::newRow(name) << wanted << QString::fromLatin1(spoken);
        };
        row("de", {"de"}, "de");
        row("de_DE.UTF-8", {"de_DE.UTF-8"}, "de");
        row("de_AT@euro", {"de_AT@euro"}, "de");
        row("de-CH, as Windows names it", {"de-CH"}, "de");
        row("zh_CN.UTF-8", {"zh_CN.UTF-8"}, "zh_CN");
        row("zh alone is Simplified", {"zh"}, "zh_CN");
        row("zh_SG is Simplified", {"zh_SG"}, "zh_CN");
        row("zh-Hans-CN", {"zh-Hans-CN"}, "zh_CN");
        // Traditional Chinese does not fall back to the Simplified translation: zh_TW, zh_HK and
        // zh-Hant all match nothing.
        row("zh_TW is Traditional", {"zh_TW.UTF-8"}, "");
        row("zh_HK is Traditional", {"zh_HK"}, "");
        row("zh-Hant", {"zh-Hant"}, "");
        row("en_US", {"en_US.UTF-8"}, "en");
        // The C and POSIX locales map to en, the untranslated source texts, rather than to no
        // match.
        row("C asks for the source texts", {"C"}, "en");
        row("C.UTF-8", {"C.UTF-8"}, "en");
        row("POSIX", {"POSIX"}, "en");
        row("a language without a translation", {"fr_FR.UTF-8"}, "");
        row("not a locale", {"klingon"}, "");
        row("nothing", {}, "");
        // With several names, the first one that has a translation wins: fr_FR has none, the empty
        // name is passed over, and de_DE gives de before zh_CN is looked at.
        row("the first one spoken", {"fr_FR", "", "de_DE", "zh_CN"}, "de");
        // en counts as a spoken language, so en_GB ahead of de gives English, not German.
        row("English before German", {"fr", "en_GB", "de"}, "en");
        row("Traditional, then German", {"zh-Hant-TW", "de-DE"}, "de");
    }
    void MatchLanguage() {
        QFETCH(QStringList, wanted);
        QFETCH(QString, spoken);
        QCOMPARE(tovra::MatchLanguage(wanted), spoken);
    }

    // LANGUAGE first, then the messages' locale: LC_ALL, else LC_MESSAGES, else LANG. A C
    // locale wants English whatever LANGUAGE says.
    void SystemLanguageFromTheEnvironment_data() {
        // Each entry is NAME=value; only the variables listed are set, and every other variable
        // reads as unset.
        QTest::addColumn<QStringList>("variables");  // NAME=value
        QTest::addColumn<QString>("spoken");
        QTest::newRow("LANG") << QStringList{"LANG=de_DE.UTF-8"} << "de";
        QTest::newRow("LANGUAGE before LANG")
            << QStringList{"LANGUAGE=zh_CN:en", "LANG=de_DE.UTF-8"} << "zh_CN";
        QTest::newRow("LANG after an untranslated LANGUAGE")
            << QStringList{"LANGUAGE=fr:it", "LANG=de_DE.UTF-8"} << "de";
        QTest::newRow("LC_MESSAGES before LANG")
            << QStringList{"LC_MESSAGES=de_DE.UTF-8", "LANG=en_US.UTF-8"} << "de";
        QTest::newRow("LC_ALL before LC_MESSAGES")
            << QStringList{"LC_ALL=zh_CN.UTF-8", "LC_MESSAGES=de_DE.UTF-8"} << "zh_CN";
        // LC_ALL=C yields en even though LANGUAGE and LANG both name German, so LANGUAGE is not
        // consulted over a C locale.
        QTest::newRow("LC_ALL=C overrides LANGUAGE")
            << QStringList{"LC_ALL=C", "LANGUAGE=de", "LANG=de_DE.UTF-8"} << "en";
        // Empty LC_ALL and LC_MESSAGES are passed over, so LANG decides and gives zh_CN.
        QTest::newRow("empty variables count as unset")
            << QStringList{"LC_ALL=", "LC_MESSAGES=", "LANG=zh_CN.UTF-8"} << "zh_CN";
        QTest::newRow("Traditional Chinese") << QStringList{"LANG=zh_TW.UTF-8"} << "";
        QTest::newRow("none") << QStringList{} << "";
    }
    void SystemLanguageFromTheEnvironment() {
        QFETCH(QStringList, variables);
        QFETCH(QString, spoken);
        // Each entry is split at its first '='. section(u'=', 1) keeps everything after that '=',
        // so a value that itself holds '=' stays whole.
        std::map<std::string, QString> environment;
        for (const QString& v : variables) {
            environment[v.section(u'=', 0, 0).toStdString()] = v.section(u'=', 1);
        }
        // The environment is read through a lookup function, so the process environment is never
        // touched. The lambda returns a null QString for names not in the map. For LANGUAGE=fr:it
        // with LANG=de_DE.UTF-8, neither fr nor it has a translation, and the match falls to de.
        const QStringList wanted = tovra::LanguagesFromEnvironment([&](const char* name) {
            const auto found = environment.find(name);
            return found != environment.end() ? found->second : QString();
        });
        QCOMPARE(tovra::MatchLanguage(wanted), spoken);
    }

    // runs_window says whether the window would start, language is the one chosen, and prints is
    // only a prefix of the text CommandLineOutput produces.
    void LanguageOnTheCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("runs_window");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("prints");
        QTest::newRow("--lang de") << QStringList{"--lang", "de"} << true << 0 << "de"
                                   << "";
        QTest::newRow("--lang=zh_CN") << QStringList{"--lang=zh_CN"} << true << 0 << "zh_CN"
                                      << "";
        QTest::newRow("--lang zh-Hans") << QStringList{"--lang", "zh-Hans"} << true << 0 << "zh_CN"
                                        << "";
        // Qt's own options, such as -platform offscreen, may come before --lang without hiding it.
        QTest::newRow("--lang en after Qt's")
            << QStringList{"-platform", "offscreen", "--lang", "en"} << true << 0 << "en"
            << "";
        // --help stops the window with exit code 0 yet still records de as the language; the
        // output is checked only for its opening word.
        QTest::newRow("--lang de --help")
            << QStringList{"--lang", "de", "--help"} << false << 0 << "de"
            << "Usage: ";
        // A language with no translation ends with exit code 2 and no language, and the message
        // lists the three accepted ones.
        QTest::newRow("unknown")
            << QStringList{"--lang", "fr"} << false << 2 << ""
            << "tovra-rf-tool: the window does not speak 'fr'; --lang takes one of: en, de, "
               "zh_CN\n";
        QTest::newRow("Traditional Chinese")
            << QStringList{"--lang", "zh_TW"} << false << 2 << ""
            << "tovra-rf-tool: the window does not speak 'zh_TW'; --lang takes one of: en, de, "
               "zh_CN\n";
        QTest::newRow("missing") << QStringList{"--lang"} << false << 2 << ""
                                 << "tovra-rf-tool: --lang needs a language: en, de, zh_CN\n";
        // An option straight after --lang is not taken as its value, so --lang --help counts as a
        // missing language, not as help.
        QTest::newRow("missing before an option")
            << QStringList{"--lang", "--help"} << false << 2 << ""
            << "tovra-rf-tool: --lang needs a language: en, de, zh_CN\n";
    }
    void LanguageOnTheCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, runs_window);
        QFETCH(int, exit_code);
        QFETCH(QString, language);
        QFETCH(QString, prints);
        const tovra::CommandLineAction action = tovra::ParseWindowCommandLine(Arguments(arguments));
        QCOMPARE(action.run_window, runs_window);
        QCOMPARE(action.exit_code, exit_code);
        QCOMPARE(QString::fromStdString(action.language), language);
        const QString output = QString::fromStdString(tovra::CommandLineOutput(action));
        // Only a prefix is compared; an empty prints accepts any output.
        QVERIFY2(output.startsWith(prints), qPrintable(output));
        // The output goes to the error stream exactly when the exit code is non-zero.
        QCOMPARE(tovra::ToErrorStream(action), exit_code != 0);
    }

    // A language whose file is not there leaves the window in English, and says so.
    void MissingTranslationLeavesEnglish() {
        // The only search path does not exist, so the German file cannot be loaded.
        const tovra::WindowTranslation translation(QStringLiteral("de"),
                                                   {QStringLiteral("/nonexistent")});
        // Both the translation's own language and the window-wide WindowLanguage fall back to en.
        // The first problem names the missing tovra_de.qm, and tr returns the source text
        // unchanged.
        QCOMPARE(translation.Language(), QStringLiteral("en"));
        QCOMPARE(tovra::WindowLanguage(), QStringLiteral("en"));
        QVERIFY(!translation.Problems().isEmpty());
        QVERIFY(translation.Problems().front().contains(u"tovra_de.qm"));
        QCOMPARE(TMainForm::tr("Read All"), QStringLiteral("Read All"));
    }

    // The real window in each language: a button, a list entry, a group, a status text, the
    // time-out's reason, a tooltip, the About box and the help. What the window shows
    // through its widgets, as the user sees it.
    void WindowInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        // Index order: 0 the Read All button, 1 the second RF mode entry, 2 a group title, 3 the
        // port panel, 4 the request panel after a failed Read All, 5 the time-out panel, 6 its
        // reason, 7 a title-bar tip, 8 the About text, 9 the frequency tooltip, 10 the help text.
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("de") << "de"
                            << QStringList{"Alle lesen",
                                           "Sparen",
                                           "HF-Frequenz",
                                           "Geschlossen",
                                           "Fehlgeschlagen!",
                                           "Fehler: Zeitüberschreitung!",
                                           "Keine Antwort innerhalb von etwa 3 Sekunden.",
                                           "Schließen",
                                           "Sprache: Deutsch (de)",
                                           "Keine Region eingestellt",
                                           "Aufruf: tovra-rf-tool"};
        QTest::newRow("zh_CN") << "zh_CN"
                               << QStringList{"全部读取",
                                              "省电",
                                              "射频频率",
                                              "已关闭",
                                              "失败！",
                                              "错误：超时！",
                                              "约 3 秒内没有应答。",
                                              "关闭",
                                              "语言：简体中文（zh_CN）",
                                              "未设置地区",
                                              "用法：tovra-rf-tool"};
    }
    void WindowInEachLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        // The translation is held until the test ends, while every widget text below is read; its
        // language and WindowLanguage must both be the requested one.
        const auto translation = Translation(language);
        QCOMPARE(translation->Language(), language);
        QCOMPARE(tovra::WindowLanguage(), language);

        FormFixture f;
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(&*f));
        // Stopping the timer means only the hand-driven ticks below count towards the time-out, so
        // a real tick cannot arrive early.
        f->tmr1->stop();  // the ticks are driven by hand
        QCOMPARE(f->btn_ReadAll->text(), expected[0]);
        QCOMPARE(f->suiComboBox_RfMode->itemText(1), expected[1]);
        QCOMPARE(f->suiGroupBox2->title(), expected[2]);
        QCOMPARE(f->suiStatusBar1->PanelText(tovra::kPanelPort), expected[3]);

        // No port is open, so Read All fails at once and the request panel shows expected[4].
        f->btn_ReadAllClick();  // with the port closed
        QCOMPARE(f->suiStatusBar1->PanelText(tovra::kPanelRequest), expected[4]);

        // A request no module answers: three ticks later the time-out and its reason.
        f->suiButton2Click();
        // Exactly kReplyTimeoutTicks calls of the tick handler reach the time-out. Its reason
        // lands in the status bar's tooltip, not in the panel text.
        for (int tick = 0; tick < TMainForm::kReplyTimeoutTicks; ++tick) {
            f->tmr1Timer();
        }
        QCOMPARE(f->suiStatusBar1->PanelText(tovra::kPanelRequest), expected[5]);
        QVERIFY2(f->suiStatusBar1->toolTip().contains(expected[6]),
                 qPrintable(f->suiStatusBar1->toolTip()));

        // The title-bar buttons are found by type and their order is not assumed; the close tip
        // only has to be among their tooltips.
        const auto buttons = f->suiForm1TitleBar->findChildren<tovra::ui::TitleButton*>();
        QVERIFY(!buttons.isEmpty());
        QStringList tips;
        for (const auto* button : buttons) {
            tips << button->toolTip();
        }
        QVERIFY2(tips.contains(expected[7]), qPrintable(tips.join(u',')));

        f->ShowAbout();
        // The fixture collects the About text in abouts; exactly one must be recorded, and it must
        // name the language.
        QCOMPARE(f.abouts.size(), 1);
        QVERIFY2(f.abouts.front().contains(expected[8]), qPrintable(f.abouts.front()));

        QVERIFY2(f->suiNumberEdit_RfFrequency->toolTip().contains(expected[9]),
                 qPrintable(f->suiNumberEdit_RfFrequency->toolTip()));

        // The help action is built by hand rather than parsed, so only the translation of the help
        // text is checked.
        tovra::CommandLineAction help;
        help.run_window = false;
        help.text = tovra::CommandLineAction::Text::Help;
        QVERIFY(QString::fromStdString(tovra::CommandLineOutput(help)).startsWith(expected[10]));
    }

    // Qt's own texts, for the buttons of the standard dialogs (the About box, an error box),
    // where Debian's qt6-translations-l10n has put them.
    void QtsOwnTextsInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("de") << "de"
                            << "OK"
                            << "Abbrechen";
        QTest::newRow("zh_CN") << "zh_CN"
                               << "确定"
                               << "取消";
    }
    void QtsOwnTextsInEachLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        // Qt's own translations come from Qt's installed path. Without qtbase_<language>.qm the
        // test is skipped, not failed.
        const QString qt_translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!QDir(qt_translations).exists(QStringLiteral("qtbase_%1.qm").arg(language))) {
            QSKIP("Qt's translations are not installed here (qt6-translations-l10n)");
        }
        // Both the build's directory and Qt's are searched, and loading must report no problems.
        const tovra::WindowTranslation translation(language,
                                                   {BuildTranslationsDir(), qt_translations});
        QVERIFY2(translation.Problems().isEmpty(), qPrintable(translation.Problems().join(u'\n')));
        // OK and Cancel are looked up in the QPlatformTheme context, where the standard dialogs'
        // button texts are translated.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), ok);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    }

#ifdef TOVRA_UI_END_TO_END
    // A refusal and its reason, against a simulated module: a frequency the module cannot
    // tune is not sent.
    void RefusalInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("reason");
        QTest::newRow("de") << "de"
                            << "Nur 140–990 MHz!"
                            << "Nicht gesendet: 50.00 MHz liegt außerhalb von 140.00 bis 990.00 "
                               "MHz, den Frequenzen, die das Modul einstellen kann. Zu ändern: "
                               "HF-Frequenz.";
        QTest::newRow("zh_CN") << "zh_CN"
                               << "仅限 140–990 MHz！"
                               << "未发送：50.00 MHz 不在模块可调谐的 140.00 至 990.00 MHz "
                                  "范围内。请修改射频频率。";
    }
    void RefusalInEachLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, panel);
        QFETCH(QString, reason);
        const auto translation = Translation(language);
        Bench b;
        QVERIFY(b.Open());
        // 50 MHz lies below the 140–990 MHz the panel names, so Write All is refused. The reason
        // is expected in the tooltip wrapped in a single paragraph tag.
        b.f->suiNumberEdit_RfFrequency->SetValue(50);
        QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
        QCOMPARE(b.Panel(tovra::kPanelRequest), panel);
        QCOMPARE(b.f->suiStatusBar1->toolTip(), QStringLiteral("<p>%1</p>").arg(reason));
    }
#endif
};

int RunLanguageTests(int argc, char** argv) {
    // qExec runs every slot of the suite with the given arguments and returns non-zero when any
    // test fails.
    LanguageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "language_test.moc"
