// Every text the window shows fits its control in the font actually in use. ctest runs this
// at the normal size and at 200 % (QT_SCALE_FACTOR=2).

#include <QApplication>
#include <QFontInfo>
#include <QLocale>
#include <QTest>

#include "form_fixture.h"
#include "text_room.h"

class TextFitTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        FormFixture f;
        const QFontInfo face(f->suiComboBox_McuParity->font());
        qInfo("form font: %s, %d px, scale %.2f", qPrintable(face.family()), face.pixelSize(),
              f->devicePixelRatioF());
    }

    void FormFontIs11PixelsHigh() {
        FormFixture f;
        QCOMPARE(QFontInfo(f->font()).pixelSize(), 11);
    }

    void EveryTextFits_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("text_width");
        QTest::addColumn<double>("text_height");
        QTest::addColumn<int>("room_width");
        QTest::addColumn<int>("room_height");
        FormFixture f;
        f->show();
        for (const TextRoom& room : MeasureWindowTexts(*f)) {
            QTest::addRow("%s %s", qPrintable(room.control), qPrintable(room.text))
                << room.control << room.text << room.text_width << room.text_height
                << room.room_width << room.room_height;
        }
    }
    void EveryTextFits() {
        QFETCH(double, text_width);
        QFETCH(double, text_height);
        QFETCH(int, room_width);
        QFETCH(int, room_height);
        QVERIFY2(text_width <= room_width && text_height <= room_height,
                 qPrintable(QStringLiteral("%1 x %2 px of text in %3 x %4 px")
                                .arg(text_width, 0, 'f', 1)
                                .arg(text_height, 0, 'f', 1)
                                .arg(room_width)
                                .arg(room_height)));
    }
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale::c());
    TextFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "text_fit_test.moc"
