/*
 * Looks up a window's controls by object name and keeps them as typed pointers, so that tests can
 * click, fill and read them directly. Every look-up runs while the struct is constructed, so the
 * form must already have built its controls; one added or renamed later is not picked up. The form
 * owns the controls, and the pointers dangle once it is destroyed, which is why the fixture drops
 * this struct before the form.
 */
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include "ui/gauge.h"
#include "ui/memo.h"
#include "ui/spin_button.h"

// The window's controls as tests reach them: by their object names, the names
// of the layout. Found once per window; a name that is missing or of another
// type gives a null pointer, which the test then trips over at once.
struct FormControls {
    explicit FormControls(QWidget& form) : form_(form) {}

    // findChild searches the whole tree below the form, so controls nested in group boxes are
    // found as well. Both name and type must match; a QLabel asked for as a QPushButton gives
    // null.
    template <class T> T* get(const char* name) const { return form_.findChild<T*>(QString::fromLatin1(name)); }

private:
    // Must stay declared above the controls: members are initialised in the order of declaration,
    // and each initialiser below calls get(), which uses this reference.
    QWidget& form_;

public:
    QGroupBox* GroupBox1 = get<QGroupBox>("GroupBox1");
    QLabel* Label3 = get<QLabel>("Label3");
    // The fixture connects by setting this box's edit text and the port's value, then clicking
    // konekt.
    QComboBox* server = get<QComboBox>("server");
    QPushButton* shh = get<QPushButton>("shh");
    QPushButton* tls = get<QPushButton>("tls");
    QLabel* Label1 = get<QLabel>("Label1");
    QSpinBox* port = get<QSpinBox>("port");
    QPushButton* konekt = get<QPushButton>("konekt");

    QGroupBox* GroupBox2 = get<QGroupBox>("GroupBox2");
    QLabel* Label2 = get<QLabel>("Label2");
    QLineEdit* method = get<QLineEdit>("method");
    QPushButton* Button10 = get<QPushButton>("Button10");
    QPushButton* Button9 = get<QPushButton>("Button9");
    QPushButton* Button1 = get<QPushButton>("Button1");
    QPushButton* Button2 = get<QPushButton>("Button2");
    QLabel* crghv = get<QLabel>("crghv");
    QPushButton* Button8 = get<QPushButton>("Button8");
    QPushButton* Button7 = get<QPushButton>("Button7");
    QPushButton* Button6 = get<QPushButton>("Button6");
    QComboBox* file = get<QComboBox>("file");
    QLabel* Label5 = get<QLabel>("Label5");
    QCheckBox* useparams = get<QCheckBox>("useparams");
    QComboBox* params = get<QComboBox>("params");
    QLabel* Label4 = get<QLabel>("Label4");
    QLineEdit* http = get<QLineEdit>("http");
    QPushButton* Button5 = get<QPushButton>("Button5");
    QPushButton* Button4 = get<QPushButton>("Button4");
    QPushButton* Button3 = get<QPushButton>("Button3");

    QGroupBox* GroupBox3 = get<QGroupBox>("GroupBox3");
    QListWidget* header = get<QListWidget>("header");
    QPushButton* addline = get<QPushButton>("addline");
    QPushButton* delline = get<QPushButton>("delline");
    QLineEdit* value = get<QLineEdit>("value");
    SpinButton* updown = get<SpinButton>("updown");

    QGroupBox* GroupBox4 = get<QGroupBox>("GroupBox4");
    Memo* cont = get<Memo>("cont");
    QCheckBox* use = get<QCheckBox>("use");
    QPushButton* scl = get<QPushButton>("scl");
    QCheckBox* ucf = get<QCheckBox>("ucf");
    QLineEdit* contentfile = get<QLineEdit>("contentfile");
    QPushButton* Button17 = get<QPushButton>("Button17");

    QGroupBox* GroupBox5 = get<QGroupBox>("GroupBox5");
    QPushButton* prep = get<QPushButton>("prep");
    QPushButton* crs = get<QPushButton>("crs");
    QPushButton* snd = get<QPushButton>("snd");
    // Holds the request that snd sends; the fixture's sendOver fills it and waits until the server
    // has received as many bytes as it holds.
    Memo* rq = get<Memo>("rq");
    QLabel* size = get<QLabel>("size");

    QGroupBox* GroupBox6 = get<QGroupBox>("GroupBox6");
    // Starts the C-P-S-R chain in the fixture's clickCpsr.
    QPushButton* Button12 = get<QPushButton>("Button12");
    // Its text must read "Retrieve" again once a receive is over, which the fixture checks after
    // each one.
    QPushButton* retr = get<QPushButton>("retr");
    QLabel* rcved = get<QLabel>("rcved");
    QFrame* Bevel1 = get<QFrame>("Bevel1");
    QPushButton* Button11 = get<QPushButton>("Button11");
    QComboBox* find = get<QComboBox>("find");
    QCheckBox* cs = get<QCheckBox>("cs");
    QFrame* Bevel2 = get<QFrame>("Bevel2");
    QLabel* Label6 = get<QLabel>("Label6");
    QPushButton* bsnew = get<QPushButton>("bsnew");
    QPushButton* appnd = get<QPushButton>("appnd");
    Gauge* prog = get<Gauge>("prog");
    // The fixture takes the Whole loop as ended only when this button is visible, the timer tt is
    // idle and the session is neither receiving nor writing.
    QPushButton* whole = get<QPushButton>("whole");
    QFrame* Bevel3 = get<QFrame>("Bevel3");
    QPushButton* Button14 = get<QPushButton>("Button14");
    QPushButton* Button13 = get<QPushButton>("Button13");
    Memo* resp = get<Memo>("resp");

    // Found like the controls, so the timer has to be a descendant of the form and carry this
    // object name.
    QTimer* tt = get<QTimer>("tt"); // the Whole loop's timer (the session's)
};
