#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "core/header_table.h"
#include "form_controls.h"
#include "form_test_base.h"
#include "qt_test_main.h"
#include "settings/ini_file.h"
#include "ui/latin1.h"
#include "ui/tform1.h"

using namespace std::string_literals;

namespace {

// A long one-line text of 8-bit characters (no line break, no zero byte),
// different for each seed.
std::string longText(unsigned seed)
{
    std::string s(100000, ' ');
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned c = (i * 7 + seed * 31 + (i >> 9)) % 190;
        s[i] = static_cast<char>(c < 95 ? 0x20 + c : 0xA0 + (c - 95));
    }
    return s;
}

} // namespace

// What the settings file holds comes back whole after a start and a close.
class InputsKeptTest : public FormTestBase {
    Q_OBJECT

    // Selects header line i as the user does: a click on it, right of the
    // mark column.
    void selectHeaderLine(int i)
    {
        const QRect line = ui->header->visualItemRect(ui->header->item(i));
        QTest::mouseClick(ui->header->viewport(), Qt::LeftButton, {},
                          QPoint(ui->header->viewport()->width() - 10, line.center().y()));
    }

private slots:
    void init() { QVERIFY(openForm(true)); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // Every single-line box keeps a value of 100,000 characters byte for byte.
    void singleLineFieldsKeepAnyLength()
    {
        const auto edit = [this](QLineEdit* FormControls::*box) {
            return std::make_pair([this, box](const QString& t) { (ui.get()->*box)->setText(t); },
                                  [this, box] { return (ui.get()->*box)->text(); });
        };
        const auto combo = [this](QComboBox* FormControls::*box) {
            return std::make_pair([this, box](const QString& t) { (ui.get()->*box)->setEditText(t); },
                                  [this, box] { return (ui.get()->*box)->currentText(); });
        };
        const std::vector<
            std::pair<const char*, std::pair<std::function<void(const QString&)>, std::function<QString()>>>>
            fields = {
                {"server", combo(&FormControls::server)}, {"method", edit(&FormControls::method)},
                {"file", combo(&FormControls::file)},     {"params", combo(&FormControls::params)},
                {"http", edit(&FormControls::http)},      {"contentfile", edit(&FormControls::contentfile)},
                {"find", combo(&FormControls::find)},
            };
        selectHeaderLine(0);   // the default User-Agent line
        ui->value->setFocus(); // the box edits the line only while the user is in it
        QTRY_VERIFY(ui->value->hasFocus());
        ui->value->setText(qs(longText(99)));
        for (std::size_t i = 0; i < fields.size(); ++i)
            fields[i].second.first(qs(longText(static_cast<unsigned>(i))));

        QVERIFY(reopenForm());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string kept = bytes(fields[i].second.second());
            QVERIFY2(kept == longText(static_cast<unsigned>(i)), fields[i].first);
        }
        QCOMPARE(form->headerTable().line(0).Value, longText(99));
        selectHeaderLine(0);
        QVERIFY(bytes(ui->value->text()) == longText(99));
        QVERIFY(dialogs->messages.empty());
    }

    // A header table that the settings fill takes no default line at start,
    // and no box comes before the window; Add at the limit still says why.
    void fullHeaderTableAtStartSaysNothing()
    {
        closeForm();
        IniFile ini(dir->file("Brackenfold.ini"));
        ini.writeInteger("Header", "Lines", 40);
        for (int n = 0; n < 40; ++n) {
            ini.writeInteger("Header", "Line" + std::to_string(n) + "Include", 1);
            ini.writeString("Header", "Line" + std::to_string(n) + "Name", "N" + std::to_string(n));
        }
        QVERIFY(ini.updateFile().ok());
        makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(form->headerTable().count(), 40);
        QCOMPARE(ui->header->count(), 40);
        QCOMPARE(form->headerTable().line(39).Name, "N39"s);

        ui->addline->click(); // refused before its prompt
        QCOMPARE(dialogs->messages, std::vector<std::string>{"The header table is full (40 lines)!"});
        QCOMPARE(form->headerTable().count(), 40);
    }
};

BRACKENFOLD_QTEST_MAIN(InputsKeptTest)
#include "inputs_kept_test.moc"
