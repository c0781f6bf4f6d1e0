#include <QtTest>

#include <stdexcept>

#include "core/platform_error.h"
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

    void aFailingHandlerStopsAndIsShownWithAFullStop()
    {
        TempDir dir;
        ScriptedDialogs dialogs;
        TForm1 form(dir.path(), dialogs);
        int reached = 0;
        form.guarded([&] {
            ++reached;
            throw PlatformError("Unable to write to x");
        });
        form.guarded([&] {
            ++reached;
            throw std::out_of_range("index out of range");
        });
        form.guarded([&] { ++reached; });
        QCOMPARE(reached, 3);
        QCOMPARE(dialogs.errors, (std::vector<std::string>{"Unable to write to x.", "index out of range."}));
        QVERIFY(dialogs.messages.empty());
    }

    void notifyMarksErrorsOnlyWhenAsked()
    {
        TempDir dir;
        ScriptedDialogs dialogs;
        TForm1 form(dir.path(), dialogs);
        form.notify("plain", 0);
        QCOMPARE(form.state().errorShown, 0);
        form.notify("marked", 1);
        QCOMPARE(form.state().errorShown, 1);
        form.notify("plain again", 0);
        QCOMPARE(form.state().errorShown, 1);
        form.notify("marked again", 1);
        QCOMPARE(form.state().errorShown, 1);
        QCOMPARE(dialogs.messages, (std::vector<std::string>{"plain", "marked", "plain again", "marked again"}));
    }
};

BRACKENFOLD_QTEST_MAIN(SmokeTest)
#include "smoke_test.moc"
