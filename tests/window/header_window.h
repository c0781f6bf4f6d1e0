#pragma once

// Helpers for the window tests of the header list and the value edit.

#include <QtTest>

#include <QFontMetrics>
#include <QListWidget>
#include <QScrollBar>
#include <vector>

#include "core/header_table.h"
#include "form_controls.h"
#include "form_test_base.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "ui/latin1.h"
#include "ui/tform1.h"

// A shown, active window over a folder of its own, with scripted dialogs,
// opened by the window fixture; the messages of the start are kept.
struct ShownForm {
    FormFixture fixture;
    TForm1& form = fixture.makeForm();
    FormControls& ui = *fixture.ui;
    ScriptedDialogs& dialogs = *fixture.dialogs;
    TempDir& dir = *fixture.dir;

    bool show() { return fixture.showForm(true, true); }

    // Puts exactly these records into the table and the list through the
    // settings load, and forgets the messages of the start.
    void load(const std::vector<Hee>& records)
    {
        form.headerTable().load(records);
        dialogs.clear();
        fixture.notices.clear();
    }

    const Hee& rec(int i) { return form.headerTable().line(i); }

    QStringList listLines() const
    {
        QStringList out;
        for (int i = 0; i < ui.header->count(); ++i)
            out << ui.header->item(i)->text();
        return out;
    }

    QStringList tableLines()
    {
        QStringList out;
        for (const Hee& h : form.headerTable().lines())
            out << qs(displayLine(h));
        return out;
    }

    // The line the user sees selected, -1 for none.
    int selected() const
    {
        const QListWidgetItem* item = ui.header->currentItem();
        return item != nullptr && item->isSelected() ? ui.header->row(item) : -1;
    }

    // A point on a line: x pixels from the list's left edge (its centre when x < 0).
    QPoint rowPoint(int row, int x = -1) const
    {
        const QRect r = ui.header->visualItemRect(ui.header->item(row));
        return QPoint(x < 0 ? r.center().x() : x, r.center().y());
    }

    void press(int row, int x = -1, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(ui.header->viewport(), button, {}, rowPoint(row, x));
    }

    // A double click as the platform delivers it: press, release, press,
    // double click, release.
    void doubleClick(int row, int x)
    {
        const QPoint inWindow = ui.header->viewport()->mapTo(&form, rowPoint(row, x));
        QTest::mouseDClick(form.windowHandle(), Qt::LeftButton, {}, inWindow);
    }

    // Selects a line as the user does: a click right of the mark column.
    void select(int row) { press(row, ui.header->viewport()->width() - 10); }

    int textWidth(const QString& text) const { return QFontMetrics(form.font()).horizontalAdvance(text); }
};

// The list shows the table line for line.
#define VERIFY_MIRRORED(f) QCOMPARE((f).listLines(), (f).tableLines())
