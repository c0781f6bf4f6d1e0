/*
 * Drives the form through open and close cycles on one ini file and checks both the text the
 * [Window] section ends up with and the geometry, state and zoom a newly opened form takes from
 * it. Qt Test runs init() before every test function and every data row, so the file lasts across
 * the restarts inside one test but not into the next. Some tests let the form write the file
 * itself, others write it by hand before the first open. The saved text is read only after
 * closeForm().
 */
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>
#include <string>

#include "form_test_base.h"
#include "qt_test_main.h"
#include "settings/ini_file.h"
#include "temp_dir.h"
#include "ui/tform1.h"

// The window's size, place, maximised state and zoom across restarts.
class WindowPlaceTest : public FormTestBase {
    Q_OBJECT

    std::string settingsFile() const { return dir->file("Brackenfold.ini"); }

    // Returns everything from the header to the end of the file, so an exact comparison also
    // proves that nothing follows the section. A missing section gives an empty string.
    std::string windowSection() const
    {
        const std::string text = TempDir::read(settingsFile());
        const std::size_t at = text.find("[Window]");
        return at == std::string::npos ? std::string() : text.substr(at);
    }

    // A window without a usable stored place starts at the design size, its
    // frame at the centre of the primary screen's free area, or at its top
    // left corner when the screen is smaller.
    bool atDesignStart() const
    {
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = form->frameGeometry();
        // With a free area of 1920x1040 and a frame of 1100x800 the offset is (410, 120). On an
        // 800 wide screen the horizontal offset would be -150, which max() turns into 0.
        const QPoint centred = free.topLeft() + QPoint(std::max(0, (free.width() - frame.width()) / 2),
                                                       std::max(0, (free.height() - frame.height()) / 2));
        // The size is compared without the frame, the position with it. The minimum size doubles
        // as the design size.
        return form->QWidget::size() == form->minimumSize() && frame.topLeft() == centred && !form->isMaximized();
    }

private slots:
    void init()
    {
        dir = std::make_unique<TempDir>();
        dialogs = std::make_unique<ScriptedDialogs>();
    }

    // Also runs when a failed check has returned early from a test, before that test reached its
    // own closeForm().
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void sizePlaceStateAndZoomComeBackAfterARestart()
    {
        QVERIFY(openForm());
        // The two additions differ, so swapped width and height would show up in the checks below.
        const QRect chosen(30, 20, form->minimumWidth() + 76, form->minimumHeight() + 130);
        form->setGeometry(chosen);
        // The window system may apply a new geometry later, so the comparison is retried while
        // events are processed.
        QTRY_COMPARE(form->geometry(), chosen);
        form->setZoom(2);
        closeForm();
        // A window that is not maximised has no Maximized line.
        const std::string expected = "[Window]\r\nLeft=30\r\nTop=20\r\nWidth=" + std::to_string(chosen.width()) +
                                     "\r\nHeight=" + std::to_string(chosen.height()) + "\r\nZoom=2\r\n";
        QCOMPARE(windowSection(), expected);

        QVERIFY(openForm());
        QCOMPARE(form->geometry(), chosen);
        QVERIFY(!form->isMaximized());
        QCOMPARE(form->zoom(), 2);
        // The control takes up all the extra space: 1069x507 here against 993x377 at the design
        // size.
        QCOMPARE(ui->resp->size(), QSize(993 + 76, 377 + 130));

        // Maximised: the state comes back, and the size it returns to.
        form->showMaximized();
        QTRY_VERIFY(form->isMaximized());
        form->setZoom(0);
        closeForm();
        QVERIFY(windowSection().find("Maximized=1\r\n") != std::string::npos);
        // Zoom 0 is the default and is left out. The check before this one matters, as an empty
        // section would pass here too.
        QVERIFY(windowSection().find("Zoom") == std::string::npos);
        QVERIFY(openForm());
        QVERIFY(form->isMaximized());
        // The normal geometry has to be the earlier one, not the maximised one, or leaving the
        // maximised state would have nothing to return to.
        QCOMPARE(form->normalGeometry(), chosen);
        QCOMPARE(form->zoom(), 0);
        form->showNormal();
        QTRY_COMPARE(form->geometry(), chosen);
        QVERIFY(dialogs->messages.empty());
    }

    void unusableValuesGiveTheDesignSize_data()
    {
        QTest::addColumn<QString>("section");
        const QString size = QStringLiteral("Width=1100\r\nHeight=800\r\n");
        // Maximized=1 must be dropped together with the bad size.
        QTest::newRow("huge width") << "Left=10\r\nTop=10\r\nWidth=99999\r\nHeight=800\r\nMaximized=1\r\n";
        // This is the largest 32-bit int: it can be read as a number, but adding Top to it would
        // overflow.
        QTest::newRow("huge height") << "Left=10\r\nTop=10\r\nWidth=1100\r\nHeight=2147483647\r\n";
        // This does not fit in 32 bits at all.
        QTest::newRow("too big for a number") << "Left=10\r\nTop=10\r\nWidth=99999999999\r\nHeight=800\r\n";
        QTest::newRow("negative width") << "Left=10\r\nTop=10\r\nWidth=-1100\r\nHeight=800\r\n";
        QTest::newRow("below the minimum") << "Left=10\r\nTop=10\r\nWidth=500\r\nHeight=300\r\n";
        // One unreadable value is enough to discard the other three.
        QTest::newRow("not a number") << "Left=ten\r\nTop=10\r\n" + size;
        QTest::newRow("empty") << "Left=\r\nTop=\r\nWidth=\r\nHeight=\r\n";
        QTest::newRow("missing height") << "Left=10\r\nTop=10\r\nWidth=1100\r\n";
        QTest::newRow("right of every screen") << "Left=30000\r\nTop=10\r\n" + size + "Maximized=1\r\n";
        QTest::newRow("below every screen") << "Left=10\r\nTop=30000\r\n" + size;
        // The right edge would be at -5000 + 1100 = -3900.
        QTest::newRow("left of every screen") << "Left=-5000\r\nTop=10\r\n" + size;
        // The bottom edge would be at -900 + 800 = -100, so the whole height lies above a screen
        // that starts at 0.
        QTest::newRow("above every screen") << "Left=10\r\nTop=-900\r\n" + size;
        QTest::newRow("far negative") << "Left=-2147483648\r\nTop=-2147483648\r\n" + size;
    }

    void unusableValuesGiveTheDesignSize()
    {
        QFETCH(QString, section);
        TempDir::write(settingsFile(), "[Connection]\r\nServer=kept.example\r\n[Window]\r\n" + section.toStdString());
        makeForm();
        QVERIFY(showForm(false, true));
        // Shows that the file was really read, so the design size comes from rejecting the section
        // and not from ignoring the file.
        QCOMPARE(ui->server->currentText(), QStringLiteral("kept.example"));
        QVERIFY(atDesignStart());
        QVERIFY(!form->isMaximized());
        QCOMPARE(ui->resp->size(), QSize(993, 377));
        QVERIFY(dialogs->messages.empty());
        QVERIFY(dialogs->errors.empty());
    }

    void aZoomOutOfRangeGivesTheDefault_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        // A valid zoom counts even though the section has no place or size; the window still
        // starts at the design position.
        QTest::newRow("in range") << "3" << 3;
        QTest::newRow("too large") << "1000" << 0;
        QTest::newRow("too small") << "-1000" << 0;
        QTest::newRow("not a number") << "big" << 0;
    }

    void aZoomOutOfRangeGivesTheDefault()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        TempDir::write(settingsFile(), "[Window]\r\nZoom=" + value.toStdString() + "\r\n");
        QVERIFY(openForm());
        QCOMPARE(form->zoom(), expected);
        QVERIFY(atDesignStart());
        QVERIFY(dialogs->messages.empty());
    }

    void aFileWithoutTheSectionStaysAsItIsUntilTheWindowMoves()
    {
        QVERIFY(openForm());
        QVERIFY(atDesignStart());
        // Gives the file content that has nothing to do with the window, to compare against later.
        ui->server->setEditText(QStringLiteral("example.org"));
        closeForm();
        const std::string users = TempDir::read(settingsFile());
        QVERIFY(users.find("Window") == std::string::npos);

        // Opened and closed without a move: byte for byte the same.
        QVERIFY(openForm());
        // Lets pending events arrive before closing, so that those caused by showing the window
        // are not taken for a move.
        QTest::qWait(0);
        closeForm();
        QCOMPARE(TempDir::read(settingsFile()), users);

        // Resized and put back: nothing differs from the start, nothing is added.
        QVERIFY(openForm());
        const QRect start = form->geometry();
        // Only the final geometry may count here, not the fact that resize events took place.
        form->resize(start.size() + QSize(10, 10));
        form->setGeometry(start);
        QTRY_COMPARE(form->geometry(), start);
        closeForm();
        QCOMPARE(TempDir::read(settingsFile()), users);

        // Moved: the section comes after everything the file had.
        QVERIFY(openForm());
        form->move(form->pos() + QPoint(15, 5));
        // move() works on the frame position and geometry() leaves the frame out, but both shift
        // by the same (15, 5).
        QTRY_COMPARE(form->geometry().topLeft(), start.topLeft() + QPoint(15, 5));
        closeForm();
        const std::string moved = TempDir::read(settingsFile());
        QCOMPARE(moved.substr(0, users.size()), users);
        // All four values are written although only the position changed, and zoom is absent
        // because it is still 0.
        QCOMPARE(moved.substr(users.size()), "[Window]\r\nLeft=" + std::to_string(start.left() + 15) +
                                                 "\r\nTop=" + std::to_string(start.top() + 5) +
                                                 "\r\nWidth=" + std::to_string(start.width()) +
                                                 "\r\nHeight=" + std::to_string(start.height()) + "\r\n");

        // From now on the section is kept, even when nothing moves.
        QVERIFY(openForm());
        // This start uses the stored place, so an unmoved window must not be mistaken for one
        // without settings.
        closeForm();
        QCOMPARE(TempDir::read(settingsFile()), moved);
    }
};

BRACKENFOLD_QTEST_MAIN(WindowPlaceTest)
#include "window_place_test.moc"
