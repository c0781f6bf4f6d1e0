#include <QtTest>

#include <QAbstractButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <functional>

#include "core/platform_error.h"
#include "qt_test_main.h"
#include "temp_dir.h"
#include "ui/qt_dialogs.h"
#include "ui/tform1.h"

namespace {

// Runs answer on the next modal box as soon as it is up (from inside the box's
// own event loop). The box must be closed by answer.
void onNextModal(const std::function<void(QWidget*)>& answer)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        answer(box);
    });
    poll->start();
}

struct BoxSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Records a message box and presses its OK button.
void answerMessageBox(BoxSeen& seen)
{
    onNextModal([&seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr) {
            w->close();
            return;
        }
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text().remove(QLatin1Char('&'));
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (ok != nullptr)
            ok->click();
        else
            box->close();
    });
}

} // namespace

// The one test that goes through Qt's own boxes: the prompt of Add, the box
// of the program's messages and the error box.
class QtDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void addAsksThroughTheRealPromptAndReportsThroughTheRealBox()
    {
        TempDir dir;
        QtDialogs dialogs;
        TForm1 form(dir.path(), dialogs);
        dialogs.setParent(&form);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const int before = form.header->count();

        QString promptTitle, promptLabel, promptText;
        int maxLength = -1;
        BoxSeen message;
        onNextModal([&](QWidget* w) {
            auto* prompt = qobject_cast<QInputDialog*>(w);
            if (prompt == nullptr) {
                w->close();
                return;
            }
            promptTitle = prompt->windowTitle();
            promptLabel = prompt->labelText();
            promptText = prompt->textValue();
            if (auto* edit = prompt->findChild<QLineEdit*>())
                maxLength = edit->maxLength();
            prompt->setTextValue(QStringLiteral("no colon"));
            answerMessageBox(message); // comes up once the prompt is gone
            prompt->accept();
        });
        QTest::mouseClick(form.addline, Qt::LeftButton);

        QCOMPARE(promptTitle, QStringLiteral("Brackenfold"));
        QCOMPARE(promptLabel, QStringLiteral("New header line:"));
        QCOMPARE(promptText, QString());
        QCOMPARE(maxLength, 255);
        QCOMPARE(message.title, QStringLiteral("Brackenfold"));
        QCOMPARE(message.text, QStringLiteral("Header line must contain a colon (':')."));
        QCOMPARE(message.icon, QMessageBox::NoIcon);
        QCOMPARE(message.buttons, QStringList({"OK"}));
        QCOMPARE(form.header->count(), before);
        QCOMPARE(form.state().errorShown, 0);

        // Cancel changes nothing; OK with a line adds it.
        onNextModal([](QWidget* w) { w->close(); });
        QTest::mouseClick(form.addline, Qt::LeftButton);
        QCOMPARE(form.header->count(), before);
        onNextModal([](QWidget* w) {
            if (auto* prompt = qobject_cast<QInputDialog*>(w))
                prompt->setTextValue(QStringLiteral("Accept: */*"));
            static_cast<QDialog*>(w)->accept();
        });
        QTest::mouseClick(form.addline, Qt::LeftButton);
        QCOMPARE(form.header->count(), before + 1);
        QCOMPARE(form.header->item(before)->text(), QStringLiteral("[X] Accept: */*"));
        dialogs.setParent(nullptr);
    }

    void aPlatformErrorIsShownInTheErrorBox()
    {
        TempDir dir;
        QtDialogs dialogs;
        TForm1 form(dir.path(), dialogs);
        dialogs.setParent(&form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        BoxSeen box;
        answerMessageBox(box);
        bool after = false;
        form.guarded([&] {
            throw PlatformError("Cannot create file /no/such/folder/x");
            after = true;
        });
        QVERIFY(!after);
        QCOMPARE(box.title, QStringLiteral("Brackenfold"));
        QCOMPARE(box.text, QStringLiteral("Cannot create file /no/such/folder/x."));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList({"OK"}));
        dialogs.setParent(nullptr);
    }
};

BRACKENFOLD_QTEST_MAIN(QtDialogsTest)
#include "qt_dialogs_test.moc"
