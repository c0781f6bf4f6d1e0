#include <QtTest>

#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "ui/tform1.h"

class SmokeTest : public QObject {
    Q_OBJECT
private slots:
    void windowOpensWithItsCaption()
    {
        TempDir dir;
        ScriptedDialogs dialogs;
        TForm1 form(dir.path(), dialogs);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Brackenfold"));
        form.close();
        QVERIFY(dialogs.errors.empty());
    }
};

BRACKENFOLD_QTEST_MAIN(SmokeTest)
#include "smoke_test.moc"
