/*
 * Creates the controls of the main window and gives each a fixed place. buildLayout makes the menu
 * bar, the client area, six group boxes and their contents through the small helpers above it, and
 * keeps the pointers in TForm1's members, which the menu, the accessible names and the handlers
 * use later. Parents own their children, so nothing here is deleted by hand. fitDesignSize belongs
 * after the menus are filled, because the height of the menu bar counts in the window's minimum
 * size.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>

#include "ui/client_area.h"
#include "ui/field_length.h"
#include "ui/gauge.h"
#include "ui/group_frame.h"
#include "ui/memo.h"
#include "ui/spin_button.h"
#include "ui/tform1.h"

// The layout of the window: places and sizes in pixels at 96 dots per inch,
// relative to the client area below the menu bar.

namespace {

// Declared ahead because groupBox calls it before its definition below.
QFont windowFont();

// Gives back the pointer with its own type, so a caller can create, name and place a widget in one
// expression and still call the methods of its class. The position counts from the parent's top
// left corner, so the parent has to be set in the constructor already.
template <typename W> W* place(W* w, const char* name, int left, int top, int width, int height)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

// The font is set before any child exists, and children made later inherit it from the group. A
// family or size set on the window afterwards does not reach them, since a font set on a widget
// itself wins over the inherited one.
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
    // In a QDialog, push buttons are auto-default unless told otherwise, and Enter pressed in
    // another box could then click one of them.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name, int l, int t, int w, int h)
{
    auto* e = place(new QLineEdit(parent), name, l, t, w, h);
    // A QLineEdit cuts its text at 32767 characters unless its maximum is raised.
    keepAnyLength(e);
    return e;
}

QComboBox* combo(QWidget* parent, const char* name, int l, int t, int w, int h, int dropDownCount)
{
    auto* c = place(new QComboBox(parent), name, l, t, w, h);
    // Has to come first: the line edit inside the combo box exists only once it is editable, and a
    // completer can be changed only then.
    c->setEditable(true);
    // Enter in the box adds nothing to the drop-down list, so entries come from code alone.
    c->setInsertPolicy(QComboBox::NoInsert);
    // An editable combo box brings its own completer, which would finish typed text with an
    // earlier entry.
    c->setCompleter(nullptr);
    c->setMaxVisibleItems(dropDownCount);
    // With duplicates off, Enter would look the typed text up in the list and select the entry it
    // matches.
    c->setDuplicatesEnabled(true);
    keepAnyLength(c);
    return c;
}

QCheckBox* check(QWidget* parent, const char* name, const char* caption, int l, int t, int w, int h)
{
    return place(new QCheckBox(QString::fromLatin1(caption), parent), name, l, t, w, h);
}

// Returns an empty holder with the full width asked for; the visible line is a child of it, 2
// pixels wide. With left 272 and width 9 the line covers columns 272 and 273 and the rest stays
// blank as spacing.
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
    // The names are tried from first to last, so the wanted family has to stay at the front.
    f.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
                   QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    // The hint and the fixed pitch guide the choice when none of the named families is installed.
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    // Pixels, not points: the boxes have fixed pixel sizes, and a size in points would grow with
    // the screen's resolution and overflow them.
    f.setPixelSize(11);
    return f;
}

} // namespace

// Has to run before buildMenus and setAccessibleNames, which use the widgets without a null check.
// Among siblings a widget created later lies above earlier ones, so the order of creation matters
// where places overlap. At the end the Tab chain is linked pair by pair from one list; a new
// control that takes the focus needs its place in that list too.
void TForm1::buildLayout()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Brackenfold"));
    const QFont font = windowFont();
    setFont(font);
    // The menu bar on top, the client area below it. The client area is never
    // smaller than the design size, which makes that the window's minimum.
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    clientArea_ = new ClientArea(this);
    clientArea_->setObjectName(QStringLiteral("clientArea"));
    auto* column = new QVBoxLayout(this);
    // Without margins and spacing the client area begins directly under the bar and fills the full
    // width.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // As the layout's menu bar its height is part of the layout's minimum size, which
    // fitDesignSize relies on.
    column->setMenuBar(menuBar_);
    column->addWidget(clientArea_);
    QWidget* area = clientArea_;

    // Connection
    connectionGroup = groupBox(area, "GroupBox1", "Connection", 8, 8, 217, 97);
    // Places count from the group's corner: the group is at 8, 8, so this label at 8, 24 appears
    // at 16, 32 in the client area.
    serverLabel = label(connectionGroup, "Label3", "Server:", 8, 24, 49, 14);
    serverBox = combo(connectionGroup, "server", 8, 40, 201, 22, 10);
    hostHeaderButton = button(connectionGroup, "shh", "Set Host header", 88, 16, 121, 22);
    // Fits the gap between the label, which ends at 8 + 49 = 57, and Set Host header, which starts
    // at 88: this button covers 58 to 86.
    tlsButton = button(connectionGroup, "tls", "TLS", 58, 16, 28, 22);
    tlsButton->setCheckable(true);
    tlsButton->setToolTip(QStringLiteral("Connect with TLS"));
    portLabel = label(connectionGroup, "Label1", "Port:", 8, 68, 35, 14);
    portBox = place(new QSpinBox(connectionGroup), "port", 64, 64, 65, 23);
    // A spin box starts with the range 0 to 99, which would turn 8080 into 99. With the full int
    // range the box clamps nothing.
    portBox->setRange(INT_MIN, INT_MAX);
    portBox->setSingleStep(1);
    portBox->setValue(0);
    connectButton = button(connectionGroup, "konekt", "Connect", 136, 64, 73, 22);

    // Initial request line
    requestLineGroup = groupBox(area, "GroupBox2", "Initial request line", 8, 112, 217, 161);
    methodLabel = label(requestLineGroup, "Label2", "Method:", 8, 20, 49, 14);
    methodBox = edit(requestLineGroup, "method", 64, 16, 73, 22);
    // These four buttons are 17 wide but stand 16 apart, so neighbours share one pixel column for
    // their borders. The last ends at 192 + 17 = 209, flush with the file box at 8 + 201.
    putButton = button(requestLineGroup, "Button10", "P", 144, 16, 17, 22);
    deleteButton = button(requestLineGroup, "Button9", "D", 160, 16, 17, 22);
    traceButton = button(requestLineGroup, "Button1", "T", 176, 16, 17, 22);
    optionsButton = button(requestLineGroup, "Button2", "O", 192, 16, 17, 22);
    fileLabel = label(requestLineGroup, "crghv", "File:", 8, 48, 35, 14);
    getButton = button(requestLineGroup, "Button8", "GET", 72, 40, 41, 22);
    postButton = button(requestLineGroup, "Button7", "POST", 120, 40, 41, 22);
    headButton = button(requestLineGroup, "Button6", "HEAD", 168, 40, 41, 22);
    fileBox = combo(requestLineGroup, "file", 8, 64, 201, 22, 30);
    paramsLabel = label(requestLineGroup, "Label5", "Params:", 8, 88, 49, 14);
    useParamsBox = check(requestLineGroup, "useparams", "Use", 64, 87, 41, 17);
    paramsBox = combo(requestLineGroup, "params", 8, 104, 201, 22, 30);
    httpLabel = label(requestLineGroup, "Label4", "HTTP:", 8, 132, 35, 14);
    httpBox = edit(requestLineGroup, "http", 48, 128, 65, 22);
    http09Button = button(requestLineGroup, "Button5", "0.9", 120, 128, 27, 22);
    http10Button = button(requestLineGroup, "Button4", "1.0", 152, 128, 27, 22);
    http11Button = button(requestLineGroup, "Button3", "1.1", 184, 128, 27, 22);

    // Header
    headerGroup = groupBox(area, "GroupBox3", "Header", 232, 8, 257, 265);
    headerList = place(new QListWidget(headerGroup), "header", 8, 16, 241, 209);
    headerList->setFont(font);
    headerList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The rows keep the order they were given; sorting would undo a line's move up or down.
    headerList->setSortingEnabled(false);
    headerList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    headerList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // This covers the list widget itself; the rows lie in its viewport, a separate widget with its
    // own flag, hence the second call.
    headerList->setMouseTracking(true);
    headerList->viewport()->setMouseTracking(true); // moves without a button pressed set the hint
    addLineButton = button(headerGroup, "addline", "Add", 8, 232, 33, 22);
    deleteLineButton = button(headerGroup, "delline", "Del", 48, 232, 33, 22);
    valueBox = edit(headerGroup, "value", 88, 232, 137, 22);
    moveButtons = place(new SpinButton(headerGroup), "updown", 232, 232, 16, 22);

    // Content
    contentGroup = groupBox(area, "GroupBox4", "Content", 496, 8, 257, 265);
    contentBox = memo(contentGroup, "cont", 8, 16, 241, 185, font);
    useContentBox = check(contentGroup, "use", "Use", 8, 212, 41, 17);
    setLengthButton = button(contentGroup, "scl", "Set Content-Length header", 64, 208, 185, 22);
    useFileBox = check(contentGroup, "ucf", "File", 8, 236, 49, 17);
    contentFileBox = edit(contentGroup, "contentfile", 64, 232, 145, 22);
    chooseFileButton = button(contentGroup, "Button17", "...", 216, 232, 33, 22);

    // Request
    requestGroup = groupBox(area, "GroupBox5", "Request", 760, 8, 257, 265);
    prepareButton = button(requestGroup, "prep", "Prepare", 8, 16, 73, 22);
    countSizeButton = button(requestGroup, "crs", "Count size", 88, 16, 81, 21);
    sendButton = button(requestGroup, "snd", "Send", 176, 16, 73, 22);
    requestBox = memo(requestGroup, "rq", 8, 48, 241, 193, font);
    sizeLabel = label(requestGroup, "size", "Size: 0B", 8, 243, 56, 14);

    // Response
    responseGroup = groupBox(area, "GroupBox6", "Response", 8, 280, 1009, 433);
    cpsrButton = button(responseGroup, "Button12", "C-P-S-R", 8, 16, 65, 22);
    // setAccessibleNames reads this text back as the button's description, so it has to be set
    // before that runs.
    cpsrButton->setToolTip(QStringLiteral("Connect-Prepare-Send-Retrieve"));
    retrieveButton = button(responseGroup, "retr", "Retrieve", 80, 16, 65, 22);
    receivedLabel = label(responseGroup, "rcved", "Received: 0B", 152, 20, 84, 14);
    bevel1 = bevel(responseGroup, "Bevel1", 272, 16, 9, 25);
    findButton = button(responseGroup, "Button11", "Find:", 280, 16, 49, 22);
    findBox = combo(responseGroup, "find", 336, 16, 121, 22, 20);
    caseSensitiveBox = check(responseGroup, "cs", "Case-sensit.", 464, 19, 105, 17);
    bevel2 = bevel(responseGroup, "Bevel2", 576, 16, 9, 25);
    saveLabel = label(responseGroup, "Label6", "Save resp.:", 584, 20, 77, 14);
    toNewButton = button(responseGroup, "bsnew", "To new", 672, 16, 57, 22);
    appendButton = button(responseGroup, "appnd", "Append", 736, 16, 57, 22);
    // Takes the same rectangle as the Whole button below, so the gauge can be seen only while that
    // button is hidden.
    progressGauge = place(new Gauge(responseGroup), "prog", 800, 16, 57, 22);
    wholeButton = button(responseGroup, "whole", "Whole", 800, 16, 57, 22);
    wholeButton->raise(); // the button covers the gauge
    bevel3 = bevel(responseGroup, "Bevel3", 864, 16, 9, 25);
    saveTextButton = button(responseGroup, "Button14", "Save text", 872, 16, 73, 22);
    clearButton = button(responseGroup, "Button13", "Clear", 952, 16, 49, 22);
    responseBox = memo(responseGroup, "resp", 8, 48, 993, 377, font);
    responseBox->setReadOnly(true);
    // Comes after setReadOnly, which sets the interaction flags itself and would overwrite these.
    // The keyboard flag lets the response be selected without a mouse.
    responseBox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    // A larger window gives its room to the response: the group follows the
    // right and bottom edges, the box in it grows, Clear stays at the right.
    clientArea_->follow(responseGroup, ClientArea::Stretch);
    // The box has its own entry because it sits at a fixed place in the group and would not grow
    // just because its parent does.
    clientArea_->follow(responseBox, ClientArea::Stretch);
    clientArea_->follow(clearButton, ClientArea::MoveRight);

    // Keyboard focus order: groups in order, controls by their Tab column.
    // clang-format off
    const std::vector<QWidget*> order = {
        serverBox, hostHeaderButton, tlsButton, portBox, connectButton,
        methodBox, getButton, postButton, headButton, putButton, deleteButton, traceButton, optionsButton, fileBox, paramsBox, useParamsBox,
        httpBox, http09Button, http10Button, http11Button,
        addLineButton, deleteLineButton, headerList, moveButtons, valueBox,
        contentBox, useContentBox, setLengthButton, chooseFileButton, useFileBox, contentFileBox,
        prepareButton, requestBox, countSizeButton, sendButton,
        cpsrButton, retrieveButton, responseBox, findBox, caseSensitiveBox, findButton, toNewButton, appendButton, wholeButton, saveTextButton, clearButton,
    };
    // clang-format on
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
}

// At the design size until it is shown: once the menus are in, the menu bar
// has its height and the minimum is final.
void TForm1::fitDesignSize()
{
    // Works the layout out now instead of at the next pass of the event loop; until then
    // minimumSize could lack the height of the filled menu bar. Needs the layout that buildLayout
    // installs.
    layout()->activate();
    resize(minimumSize());
    // A hidden window gets its resize event only when shown: sent now, the
    // layout places the bar and the area below it before that.
    QResizeEvent resized(size(), size());
    // sendEvent delivers before it returns, so an event on the stack is enough. Old and new size
    // are the same because the event only has to make the layout place its items.
    QCoreApplication::sendEvent(this, &resized);
}
