#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <climits>

#include "ui/field_length.h"
#include "ui/gauge.h"
#include "ui/group_frame.h"
#include "ui/memo.h"
#include "ui/spin_button.h"
#include "ui/tform1.h"

// The fixed layout of the window: places and sizes in pixels at 96 dots per inch.

namespace {

QFont windowFont();

template <typename W> W* place(W* w, const char* name, int left, int top, int width, int height)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QGroupBox* groupBox(QWidget* parent, const char* name, const char* caption, int l, int t, int w, int h)
{
    auto* g = place(new GroupFrame(QString::fromLatin1(caption), parent), name, l, t, w, h);
    g->setFocusPolicy(Qt::NoFocus);
    g->setFont(windowFont()); // each group box carries its own copy of the window's font
    return g;
}

QLabel* label(QWidget* parent, const char* name, const char* caption, int l, int t, int w, int h)
{
    return place(new QLabel(QString::fromLatin1(caption), parent), name, l, t, w, h);
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, int l, int t, int w, int h)
{
    auto* b = place(new QPushButton(QString::fromLatin1(caption), parent), name, l, t, w, h);
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name, int l, int t, int w, int h)
{
    auto* e = place(new QLineEdit(parent), name, l, t, w, h);
    keepAnyLength(e);
    return e;
}

QComboBox* combo(QWidget* parent, const char* name, int l, int t, int w, int h, int dropDownCount)
{
    auto* c = place(new QComboBox(parent), name, l, t, w, h);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setCompleter(nullptr);
    c->setMaxVisibleItems(dropDownCount);
    c->setDuplicatesEnabled(true);
    keepAnyLength(c);
    return c;
}

QCheckBox* check(QWidget* parent, const char* name, const char* caption, int l, int t, int w, int h)
{
    return place(new QCheckBox(QString::fromLatin1(caption), parent), name, l, t, w, h);
}

QFrame* bevel(QWidget* parent, const char* name, int l, int t, int w, int h)
{
    // A vertical line drawn along the left edge.
    auto* f = place(new QFrame(parent), name, l, t, w, h);
    f->setFrameShape(QFrame::NoFrame);
    auto* line = new QFrame(f);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, 0, 2, h);
    return f;
}

Memo* memo(QWidget* parent, const char* name, int l, int t, int w, int h, const QFont& font)
{
    auto* m = place(new Memo(parent), name, l, t, w, h);
    m->setFont(font);
    m->setTabChangesFocus(true); // Tab moves on, as in every other box
    return m;
}

QFont windowFont()
{
    // Where "Courier New" is missing, a metric-compatible or at least
    // fixed-width font stands in; the family asked for stays "Courier New".
    QFont f(QStringLiteral("Courier New"));
    f.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
                   QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(11);
    return f;
}

} // namespace

void TForm1::buildLayout()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Brackenfold"));
    const QFont font = windowFont();
    setFont(font);
    // The client area keeps its size; every change of size is refused.
    setFixedSize(1024, 720);

    // Connection
    GroupBox1 = groupBox(this, "GroupBox1", "Connection", 8, 8, 217, 97);
    Label3 = label(GroupBox1, "Label3", "Server:", 8, 24, 49, 14);
    server = combo(GroupBox1, "server", 8, 40, 201, 22, 10);
    shh = button(GroupBox1, "shh", "Set Host header", 88, 16, 121, 22);
    tls = button(GroupBox1, "tls", "TLS", 58, 16, 28, 22);
    tls->setCheckable(true);
    tls->setToolTip(QStringLiteral("Connect with TLS"));
    Label1 = label(GroupBox1, "Label1", "Port:", 8, 68, 35, 14);
    port = place(new QSpinBox(GroupBox1), "port", 64, 64, 65, 23);
    port->setRange(INT_MIN, INT_MAX);
    port->setSingleStep(1);
    port->setValue(0);
    konekt = button(GroupBox1, "konekt", "Connect", 136, 64, 73, 22);

    // Initial request line
    GroupBox2 = groupBox(this, "GroupBox2", "Initial request line", 8, 112, 217, 161);
    Label2 = label(GroupBox2, "Label2", "Method:", 8, 20, 49, 14);
    method = edit(GroupBox2, "method", 64, 16, 73, 22);
    Button10 = button(GroupBox2, "Button10", "P", 144, 16, 17, 22);
    Button9 = button(GroupBox2, "Button9", "D", 160, 16, 17, 22);
    Button1 = button(GroupBox2, "Button1", "T", 176, 16, 17, 22);
    Button2 = button(GroupBox2, "Button2", "O", 192, 16, 17, 22);
    crghv = label(GroupBox2, "crghv", "File:", 8, 48, 35, 14);
    Button8 = button(GroupBox2, "Button8", "GET", 72, 40, 41, 22);
    Button7 = button(GroupBox2, "Button7", "POST", 120, 40, 41, 22);
    Button6 = button(GroupBox2, "Button6", "HEAD", 168, 40, 41, 22);
    file = combo(GroupBox2, "file", 8, 64, 201, 22, 30);
    Label5 = label(GroupBox2, "Label5", "Params:", 8, 88, 49, 14);
    useparams = check(GroupBox2, "useparams", "Use", 64, 87, 41, 17);
    params = combo(GroupBox2, "params", 8, 104, 201, 22, 30);
    Label4 = label(GroupBox2, "Label4", "HTTP:", 8, 132, 35, 14);
    http = edit(GroupBox2, "http", 48, 128, 65, 22);
    Button5 = button(GroupBox2, "Button5", "0.9", 120, 128, 27, 22);
    Button4 = button(GroupBox2, "Button4", "1.0", 152, 128, 27, 22);
    Button3 = button(GroupBox2, "Button3", "1.1", 184, 128, 27, 22);

    // Header
    GroupBox3 = groupBox(this, "GroupBox3", "Header", 232, 8, 257, 265);
    header = place(new QListWidget(GroupBox3), "header", 8, 16, 241, 209);
    header->setFont(font);
    header->setSelectionMode(QAbstractItemView::SingleSelection);
    header->setSortingEnabled(false);
    header->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header->setMouseTracking(true);
    header->viewport()->setMouseTracking(true); // moves without a button pressed set the hint
    addline = button(GroupBox3, "addline", "Add", 8, 232, 33, 22);
    delline = button(GroupBox3, "delline", "Del", 48, 232, 33, 22);
    value = edit(GroupBox3, "value", 88, 232, 137, 22);
    updown = place(new SpinButton(GroupBox3), "updown", 232, 232, 16, 22);

    // Content
    GroupBox4 = groupBox(this, "GroupBox4", "Content", 496, 8, 257, 265);
    cont = memo(GroupBox4, "cont", 8, 16, 241, 185, font);
    use = check(GroupBox4, "use", "Use", 8, 212, 41, 17);
    scl = button(GroupBox4, "scl", "Set Content-Length header", 64, 208, 185, 22);
    ucf = check(GroupBox4, "ucf", "File", 8, 236, 49, 17);
    contentfile = edit(GroupBox4, "contentfile", 64, 232, 145, 22);
    Button17 = button(GroupBox4, "Button17", "...", 216, 232, 33, 22);

    // Request
    GroupBox5 = groupBox(this, "GroupBox5", "Request", 760, 8, 257, 265);
    prep = button(GroupBox5, "prep", "Prepare", 8, 16, 73, 22);
    crs = button(GroupBox5, "crs", "Count size", 88, 16, 81, 21);
    snd = button(GroupBox5, "snd", "Send", 176, 16, 73, 22);
    rq = memo(GroupBox5, "rq", 8, 48, 241, 193, font);
    size = label(GroupBox5, "size", "Size: 0B", 8, 243, 56, 14);

    // Response
    GroupBox6 = groupBox(this, "GroupBox6", "Response", 8, 280, 1009, 433);
    Button12 = button(GroupBox6, "Button12", "C-P-S-R", 8, 16, 65, 22);
    Button12->setToolTip(QStringLiteral("Connect-Prepare-Send-Retrieve"));
    retr = button(GroupBox6, "retr", "Retrieve", 80, 16, 65, 22);
    rcved = label(GroupBox6, "rcved", "Received: 0B", 152, 20, 84, 14);
    Bevel1 = bevel(GroupBox6, "Bevel1", 272, 16, 9, 25);
    Button11 = button(GroupBox6, "Button11", "Find:", 280, 16, 49, 22);
    find = combo(GroupBox6, "find", 336, 16, 121, 22, 20);
    cs = check(GroupBox6, "cs", "Case-sensit.", 464, 19, 105, 17);
    Bevel2 = bevel(GroupBox6, "Bevel2", 576, 16, 9, 25);
    Label6 = label(GroupBox6, "Label6", "Save resp.:", 584, 20, 77, 14);
    bsnew = button(GroupBox6, "bsnew", "To new", 672, 16, 57, 22);
    appnd = button(GroupBox6, "appnd", "Append", 736, 16, 57, 22);
    prog = place(new Gauge(GroupBox6), "prog", 800, 16, 57, 22);
    whole = button(GroupBox6, "whole", "Whole", 800, 16, 57, 22);
    whole->raise(); // the button covers the gauge
    Bevel3 = bevel(GroupBox6, "Bevel3", 864, 16, 9, 25);
    Button14 = button(GroupBox6, "Button14", "Save text", 872, 16, 73, 22);
    Button13 = button(GroupBox6, "Button13", "Clear", 952, 16, 49, 22);
    resp = memo(GroupBox6, "resp", 8, 48, 993, 377, font);
    resp->setReadOnly(true);
    resp->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    // Keyboard focus order: groups in order, controls by their Tab column.
    // clang-format off
    const std::vector<QWidget*> order = {
        server, shh, tls, port, konekt,
        method, Button8, Button7, Button6, Button10, Button9, Button1, Button2, file, params, useparams,
        http, Button5, Button4, Button3,
        addline, delline, header, updown, value,
        cont, use, scl, Button17, ucf, contentfile,
        prep, rq, crs, snd,
        Button12, retr, resp, find, cs, Button11, bsnew, appnd, whole, Button14, Button13,
    };
    // clang-format on
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
}
