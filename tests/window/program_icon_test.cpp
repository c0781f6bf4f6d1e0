#include <QIcon>
#include <QImage>
#include <QtTest>

#include "qt_test_main.h"
#include "ui/program_icon.h"

// The icon the window shows is built into the program, at the sizes the menu uses.
class ProgramIconTest : public QObject {
    Q_OBJECT
private slots:
    void theIconIsBuiltInAtBothSizes()
    {
        const QIcon icon = programIcon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(48, 48), QSize(256, 256)}));
        for (const int side : {48, 256}) {
            const QImage image = icon.pixmap(QSize(side, side)).toImage();
            QCOMPARE(image.size(), QSize(side, side));
            // Drawn, not blank: the centre is opaque and not one colour with the corner.
            QCOMPARE(qAlpha(image.pixel(side / 2, side / 2)), 255);
            QVERIFY(image.pixel(0, 0) != image.pixel(side / 2, side / 2));
        }
    }
};

BRACKENFOLD_QTEST_MAIN(ProgramIconTest)
#include "program_icon_test.moc"
