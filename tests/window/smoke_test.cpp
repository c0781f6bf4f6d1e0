/*
 * Drives the form through its own widgets and checks what the user gets to see. Dialogs are
 * scripted: an answer is given before the click that asks for it, and the texts shown are recorded
 * in dialogs->errors, dialogs->messages and notices, which the tests compare afterwards. Qt Test
 * runs cleanup() after each test function, even when a check in it has failed.
 */
#include <QtTest>

#include <string>
#include <vector>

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
        makeForm(); // not shown: the handlers run all the same
        ui->resp->setText("abc");
        const std::string startDir = form->session().saveDialog().initialDir;
        // Returns the result instead of checking it here, because QVERIFY expands to a bare return
        // and cannot stand in a lambda that returns a value.
        const auto saveText = [this](const std::string& path) {
            dialogs->answerSave(path);
            ui->Button14->click();
            return waitWritten();
        };
        // Two saves that fail, then one that works: a failure ends its own click only.
        const std::string missing1 = dir->file("no-such-folder/x.txt");
        const std::string missing2 = dir->file("gone/y.txt");
        QVERIFY(saveText(missing1));
        // Runs the event loop until the error is there, and before the next save, so the two
        // errors keep their order.
        QTRY_COMPARE(dialogs->errors.size(), std::size_t{1});
        QVERIFY(saveText(missing2));
        QTRY_COMPARE(dialogs->errors.size(), std::size_t{2});
        QCOMPARE(dialogs->errors, (std::vector<std::string>{"Cannot create file " + missing1 + ".",
                                                            "Cannot create file " + missing2 + "."}));
        // The failed saves stopped before they remembered the folder.
        QCOMPARE(form->session().saveDialog().initialDir, startDir);
        QVERIFY(!TempDir::exists(dir->file("no-such-folder")));

        const std::string written = dir->file("z.txt");
        QVERIFY(saveText(written));
        // The folder alone is remembered, without z.txt, and only after a save that worked.
        QTRY_COMPARE(form->session().saveDialog().initialDir, dir->path());
        QCOMPARE(TempDir::read(written), std::string("abc"));
        QCOMPARE(dialogs->errors.size(), std::size_t{2});
        QVERIFY(dialogs->messages.empty());
    }

    void notifyMarksErrorsOnlyWhenAsked()
    {
        makeForm(); // not shown: the handlers run all the same
        ui->find->setEditText(QStringLiteral("needle"));
        const auto plain = [this] { ui->Button11->click(); }; // Find: nothing to find
        const auto marked = [this] {                          // Append: a count below zero
            dialogs->answerPrompt("-1");
            ui->appnd->click();
        };
        plain();
        marked();
        // Plain and marked take turns to show that the error mark does not stick to the next
        // notice.
        plain();
        marked();
        const std::string notFound = "Not found!";
        const std::string negative = "The number of bytes to append cannot be negative!";
        QCOMPARE(dialogs->messages, (std::vector<std::string>{notFound, negative, notFound, negative}));
        // Stops the test on another count, so the loop cannot index past the four marks.
        QCOMPARE(notices.size(), std::size_t{4});
        const bool marks[] = {false, true, false, true};
        for (std::size_t i = 0; i < notices.size(); ++i) {
            QCOMPARE(notices[i].text, dialogs->messages[i]);
            QCOMPARE(notices[i].error, marks[i]);
        }
        QVERIFY(dialogs->errors.empty());
    }
};

BRACKENFOLD_QTEST_MAIN(SmokeTest)
#include "smoke_test.moc"
