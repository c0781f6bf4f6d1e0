#include <QtTest>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <functional>

#include "form_test_base.h"
#include "qt_test_main.h"
#include "temp_dir.h"
#include "ui/client_certificate_dialog.h"
#include "ui/proxy_dialog.h"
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
// of the program's messages, the error box and the file dialog.
class QtDialogsTest : public FormTestBase {
    Q_OBJECT
    std::unique_ptr<QtDialogs> qtDialogs;

private slots:
    void init()
    {
        qtDialogs = std::make_unique<QtDialogs>();
        useDialogs(*qtDialogs);
        QVERIFY(openForm(true));
        qtDialogs->setParent(form.get());
    }

    void cleanup()
    {
        qtDialogs->setParent(nullptr);
        BRACKENFOLD_CLOSE_ALL();
        qtDialogs.reset();
    }

    void addAsksThroughTheRealPromptAndReportsThroughTheRealBox()
    {
        const int before = ui->header->count();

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
        QTest::mouseClick(ui->addline, Qt::LeftButton);

        QCOMPARE(promptTitle, QStringLiteral("Brackenfold"));
        QCOMPARE(promptLabel, QStringLiteral("New header line:"));
        QCOMPARE(promptText, QString());
        QCOMPARE(maxLength, 255);
        QCOMPARE(message.title, QStringLiteral("Brackenfold"));
        QCOMPARE(message.text, QStringLiteral("Header line must contain a colon (':')."));
        QCOMPARE(message.icon, QMessageBox::NoIcon);
        QCOMPARE(message.buttons, QStringList({"OK"}));
        QCOMPARE(ui->header->count(), before);
        QCOMPARE(notices.size(), std::size_t{1});
        QCOMPARE(notices[0].text, std::string("Header line must contain a colon (':')."));
        QVERIFY(!notices[0].error);

        // Cancel changes nothing; OK with a line adds it.
        onNextModal([](QWidget* w) { w->close(); });
        QTest::mouseClick(ui->addline, Qt::LeftButton);
        QCOMPARE(ui->header->count(), before);
        onNextModal([](QWidget* w) {
            if (auto* prompt = qobject_cast<QInputDialog*>(w))
                prompt->setTextValue(QStringLiteral("Accept: */*"));
            static_cast<QDialog*>(w)->accept();
        });
        QTest::mouseClick(ui->addline, Qt::LeftButton);
        QCOMPARE(ui->header->count(), before + 1);
        QCOMPARE(ui->header->item(before)->text(), QStringLiteral("[X] Accept: */*"));
    }

    // A real failure: Save text into a folder that does not exist, chosen in
    // the real file dialog, ends in the real error box.
    void aFailedSaveIsShownInTheErrorBox()
    {
        const std::string path = dir->file("no-such-folder/x.txt");
        ui->resp->setText("abc");
        form->session().saveDialog().initialDir = dir->path();
        BoxSeen box;
        bool chosen = false;
        onNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog == nullptr) {
                w->close();
                return;
            }
            dialog->selectFile(QString::fromUtf8(path.c_str()));
            chosen = true;
            answerMessageBox(box);                       // comes up once the file dialog is gone
            QMetaObject::invokeMethod(dialog, "accept"); // protected in QFileDialog, a slot all the same
        });
        QTest::mouseClick(ui->Button14, Qt::LeftButton);
        QVERIFY(chosen);
        // The file is written off the window's thread; its failure comes after.
        QVERIFY(waitWritten());
        QTRY_COMPARE(box.title, QStringLiteral("Brackenfold"));
        QCOMPARE(box.text, QString::fromUtf8(("Cannot create file " + path + ".").c_str()));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList({"OK"}));
        // The save ended there: nothing was made and the folder of the dialogs stays.
        QVERIFY(!TempDir::exists(dir->file("no-such-folder")));
        QCOMPARE(form->session().saveDialog().initialDir, dir->path());
    }

    // The About box and the shortcuts list: their text can be selected and
    // copied (the settings path), one OK button.
    void aboutAndShortcutsShowSelectableText_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("part");
        QTest::newRow("About") << "actionAbout"
                               << "About Brackenfold"
                               << "Settings file:";
        QTest::newRow("Keyboard shortcuts") << "actionShortcuts"
                                            << "Keyboard shortcuts"
                                            << "Ctrl+Return";
    }

    void aboutAndShortcutsShowSelectableText()
    {
        QFETCH(QString, item);
        QFETCH(QString, title);
        QFETCH(QString, part);
        BoxSeen seen;
        Qt::TextInteractionFlags flags;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr) {
                w->close();
                return;
            }
            seen.title = box->windowTitle();
            seen.text = box->text();
            for (QAbstractButton* b : box->buttons())
                seen.buttons << b->text().remove(QLatin1Char('&'));
            flags = box->textInteractionFlags();
            box->button(QMessageBox::Ok)->click();
        });
        form->findChild<QAction*>(item)->trigger();
        // About asks the TLS library's version off the window's thread first.
        QTRY_COMPARE(seen.title, title);
        QVERIFY2(seen.text.contains(part), qPrintable(seen.text));
        if (item == QStringLiteral("actionAbout"))
            QVERIFY(seen.text.contains(QString::fromStdString(form->settingsPath())));
        QCOMPARE(seen.buttons, QStringList({"OK"}));
        QVERIFY(flags.testFlag(Qt::TextSelectableByMouse));
    }

    // A prompt without a limit of its own keeps any length, the initial text included.
    void thePromptKeepsAnyLength()
    {
        int maxLength = 0;
        qsizetype shown = 0;
        onNextModal([&](QWidget* w) {
            auto* prompt = qobject_cast<QInputDialog*>(w);
            if (prompt == nullptr) {
                w->close();
                return;
            }
            if (auto* edit = prompt->findChild<QLineEdit*>())
                maxLength = edit->maxLength();
            shown = prompt->textValue().size();
            prompt->setTextValue(prompt->textValue() + QStringLiteral("\u00e9"));
            prompt->accept();
        });
        const std::optional<std::string> answer =
            qtDialogs->prompt("Brackenfold", "Append X bytes, X =", std::string(100000, '7'), 0);
        QVERIFY(maxLength > 100001);
        QCOMPARE(shown, qsizetype{100000});
        QVERIFY(answer == std::string(100000, '7') + "\xe9"); // 8-bit text, as typed
    }

    // The file dialog opens in a folder with any name and gives the chosen
    // name in the system's encoding.
    void theFileDialogTakesAnyName()
    {
        const std::string folder = dir->file("\xe6\x95\xb0\xe6\x8d\xae \xc3\xa9 \xc3\xbf/");
        QVERIFY(QDir().mkpath(QString::fromUtf8(folder.c_str())));
        QString opened;
        QString proposed;
        onNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog == nullptr) {
                w->close();
                return;
            }
            opened = dialog->directory().absolutePath();
            proposed = dialog->selectedFiles().value(0);
            dialog->selectFile(QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442.txt"));
            QMetaObject::invokeMethod(dialog, "accept"); // protected in QFileDialog, a slot all the same
        });
        FileDialogData d;
        d.title = "Save response text:";
        d.initialDir = folder;
        d.fileName = "r\xc3\xa9sum\xc3\xa9.bin";
        QVERIFY(qtDialogs->save(d));
        QCOMPARE(opened + QLatin1Char('/'), QString::fromUtf8(folder.c_str()));
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("r\u00e9sum\u00e9.bin"));
        QCOMPARE(d.fileName, folder + "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt");
    }

    // A message that names a file shows the name as typed; other 8-bit text
    // shows one character per byte.
    void aMessageShowsANameAsTyped()
    {
        const std::string path = "/tmp/\xd0\x9f \xe6\x95\xb0 \xc3\xa9.bin";
        BoxSeen box;
        answerMessageBox(box);
        qtDialogs->message("Could not write to " + path + ": No space left on device.");
        QCOMPARE(box.text,
                 QStringLiteral("Could not write to /tmp/\u041f \u6570 \u00e9.bin: No space left on device."));
        answerMessageBox(box);
        qtDialogs->error("Value \xe9\xff.");
        QCOMPARE(box.text, QStringLiteral("Value \u00e9\u00ff."));
    }

    // The password box: titled by its caption, the text never shown, UTF-8 back.
    void thePasswordBoxHidesWhatIsTyped()
    {
        QtDialogs real;
        QString title;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QInputDialog*>(w);
            if (box == nullptr) {
                w->close();
                return;
            }
            title = box->windowTitle();
            echo = box->textEchoMode();
            box->setTextValue(QStringLiteral("p\u00e4ss"));
            box->accept();
        });
        const std::optional<std::string> typed = real.password("Proxy password", "The password:");
        QCOMPARE(title, QStringLiteral("Proxy password"));
        QCOMPARE(echo, QLineEdit::Password);
        QCOMPARE(typed, std::optional<std::string>("p\xc3\xa4ss"));

        onNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        QCOMPARE(real.password("Key passphrase", "The passphrase:"), std::nullopt);
    }

    // The proxy dialog: OK only with a host for a proxy; the kind, host
    // (brackets dropped), port, user and the SOCKS5 name choice come back.
    void theProxyDialogGivesWhatWasChosen()
    {
        ProxyDialog dialog(ProxySetting{});
        auto* kind = dialog.findChild<QComboBox*>(QStringLiteral("proxyKind"));
        auto* host = dialog.findChild<QLineEdit*>(QStringLiteral("proxyHost"));
        auto* port = dialog.findChild<QSpinBox*>(QStringLiteral("proxyPort"));
        auto* user = dialog.findChild<QLineEdit*>(QStringLiteral("proxyUser"));
        auto* remote = dialog.findChild<QCheckBox*>(QStringLiteral("proxyRemoteNames"));
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(kind && host && port && user && remote && buttons);
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        QVERIFY(ok->isEnabled()); // none needs nothing
        QVERIFY(!host->isEnabled());
        kind->setCurrentIndex(2);
        QVERIFY(!ok->isEnabled());
        QVERIFY(remote->isEnabled() && remote->isChecked());
        host->setText(QStringLiteral("[::1]"));
        QVERIFY(ok->isEnabled());
        QCOMPARE(port->value(), 1080);
        port->setValue(9050);
        user->setText(QStringLiteral("me"));
        remote->setChecked(false);
        const ProxySetting p = dialog.setting();
        QCOMPARE(p.kind, ProxySetting::Kind::Socks5);
        QCOMPARE(p.host, std::string("::1"));
        QCOMPARE(p.port, std::uint16_t(9050));
        QCOMPARE(p.user, std::string("me"));
        QVERIFY(!p.remoteNames);

        kind->setCurrentIndex(1);
        QVERIFY(!remote->isEnabled());
        QVERIFY(dialog.setting().remoteNames); // only SOCKS5 resolves here
        kind->setCurrentIndex(0);
        QCOMPARE(dialog.setting().kind, ProxySetting::Kind::None);
        QCOMPARE(dialog.setting().host, std::string());
    }

    void theClientCertificateDialogGivesItsFiles()
    {
        ClientCertificateDialog dialog(ClientCertificateFiles{"/c/\xc3\xa9.pem", "/c/key.pem"});
        auto* certificate = dialog.findChild<QLineEdit*>(QStringLiteral("clientCertificateFile"));
        auto* key = dialog.findChild<QLineEdit*>(QStringLiteral("clientKeyFile"));
        QVERIFY(certificate && key);
        QCOMPARE(certificate->text(), QStringLiteral("/c/\u00e9.pem"));
        QCOMPARE(dialog.files().certificate, std::string("/c/\xc3\xa9.pem"));
        QCOMPARE(dialog.files().key, std::string("/c/key.pem"));
        certificate->clear(); // no certificate: no key either
        QCOMPARE(dialog.files().key, std::string());
    }
};

BRACKENFOLD_QTEST_MAIN(QtDialogsTest)
#include "qt_dialogs_test.moc"
