#include <QtTest>

#include <stdexcept>

#include "form_test_base.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "ui/tform1.h"

class SmokeTest : public FormTestBase {
    Q_OBJECT
private slots:
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void windowOpensWithItsCaption()
    {
        QVERIFY(openForm());
        QCOMPARE(form->windowTitle(), QStringLiteral("Brackenfold"));
        closeForm();
        QVERIFY(dialogs->errors.empty());
    }

    void aFailingHandlerStopsAndIsShownWithAFullStop()
    {
        TForm1& form = makeForm(); // not shown: the handlers run all the same
        int reached = 0;
        form.guarded([&] {
            ++reached;
            throw std::runtime_error("Unable to write to x");
        });
        form.guarded([&] {
            ++reached;
            throw std::out_of_range("index out of range");
        });
        form.guarded([&] { ++reached; });
        QCOMPARE(reached, 3);
        QCOMPARE(dialogs->errors, (std::vector<std::string>{"Unable to write to x.", "index out of range."}));
        QVERIFY(dialogs->messages.empty());
    }

    void notifyMarksErrorsOnlyWhenAsked()
    {
        TForm1& form = makeForm(); // not shown: the handlers run all the same
        form.notify("plain", 0);
        QCOMPARE(form.state().errorShown, 0);
        form.notify("marked", 1);
        QCOMPARE(form.state().errorShown, 1);
        form.notify("plain again", 0);
        QCOMPARE(form.state().errorShown, 1);
        form.notify("marked again", 1);
        QCOMPARE(form.state().errorShown, 1);
        QCOMPARE(dialogs->messages, (std::vector<std::string>{"plain", "marked", "plain again", "marked again"}));
    }
};

BRACKENFOLD_QTEST_MAIN(SmokeTest)
#include "smoke_test.moc"
