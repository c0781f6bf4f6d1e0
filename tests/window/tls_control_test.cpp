#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "form_test_base.h"
#include "qt_test_main.h"

// The TLS button: the usual port follows it, and it is kept in the settings
// file only when on.
class TlsControlTest : public FormTestBase {
    Q_OBJECT
private slots:
    void init() { QVERIFY(openForm()); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void thePortFollowsTheButton_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("afterOn");
        QTest::addColumn<int>("afterOff");
        QTest::newRow("80 becomes 443 and back") << 80 << 443 << 80;
        QTest::newRow("any other port stays") << 8080 << 8080 << 8080;
        QTest::newRow("443 stays on, becomes 80 off") << 443 << 443 << 80;
    }

    void thePortFollowsTheButton()
    {
        QFETCH(int, before);
        QFETCH(int, afterOn);
        QFETCH(int, afterOff);
        ui->port->setValue(before);
        QTest::mouseClick(ui->tls, Qt::LeftButton);
        QVERIFY(ui->tls->isChecked());
        QCOMPARE(ui->port->value(), afterOn);
        QTest::mouseClick(ui->tls, Qt::LeftButton);
        QVERIFY(!ui->tls->isChecked());
        QCOMPARE(ui->port->value(), afterOff);
        QVERIFY(dialogs->messages.empty());
    }

    void theButtonAndItsPortSurviveARestart()
    {
        ui->tls->setChecked(true);
        ui->port->setValue(8443);
        form->close();
        const std::string text = TempDir::read(form->settingsPath());
        QVERIFY2(text.find("Port=8443\r\nTLS=1\r\n") != std::string::npos, text.c_str());

        makeForm(); // a new window over the same folder, with its own controls
        QVERIFY(showWindow(*form));
        QVERIFY(ui->tls->isChecked());
        QCOMPARE(ui->port->value(), 8443); // loading does not move the stored port

        ui->tls->setChecked(false);
        ui->port->setValue(80);
        form->close();
        QVERIFY(TempDir::read(form->settingsPath()).find("TLS") == std::string::npos);
    }
};

BRACKENFOLD_QTEST_MAIN(TlsControlTest)
#include "tls_control_test.moc"
