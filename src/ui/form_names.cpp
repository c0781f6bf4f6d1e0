/*
 * Gives the form's controls the names and descriptions that assistive technology reads. Captioned
 * widgets are handled in three loops that copy the present text, short captions then get a
 * description, and boxes without a caption get a written name. It runs after buildLayout, whose
 * widgets, captions and tool tip it reads. The copies do not follow later changes, so a widget
 * whose caption changes while the program runs must stay out of the loops.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "ui/gauge.h"
#include "ui/memo.h"
#include "ui/spin_button.h"
#include "ui/tform1.h"

// The names a screen reader announces. Buttons, check boxes, labels and
// groups say their caption; boxes and lists the label or group they belong
// to. Connect, Send and Retrieve, whose caption turns to "...Stop", and the
// Size and Received labels, whose caption is their value, keep no fixed
// name: the reader then says the caption as it stands.
void TForm1::setAccessibleNames()
{
    // Takes a plain QWidget so that buttons, labels and group boxes, which each name their caption
    // getter differently, can share it.
    const auto captioned = [](QWidget* w, const QString& caption) { w->setAccessibleName(caption); };
    // The list mixes push buttons and check boxes, and a braced list in a range for needs one
    // element type, hence the casts to the common base.
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(hostHeaderButton), static_cast<QAbstractButton*>(tlsButton),
          static_cast<QAbstractButton*>(putButton),        static_cast<QAbstractButton*>(deleteButton),
          static_cast<QAbstractButton*>(traceButton),      static_cast<QAbstractButton*>(optionsButton),
          static_cast<QAbstractButton*>(getButton),        static_cast<QAbstractButton*>(postButton),
          static_cast<QAbstractButton*>(headButton),       static_cast<QAbstractButton*>(useParamsBox),
          static_cast<QAbstractButton*>(http09Button),     static_cast<QAbstractButton*>(http10Button),
          static_cast<QAbstractButton*>(http11Button),     static_cast<QAbstractButton*>(addLineButton),
          static_cast<QAbstractButton*>(deleteLineButton), static_cast<QAbstractButton*>(useContentBox),
          static_cast<QAbstractButton*>(setLengthButton),  static_cast<QAbstractButton*>(useFileBox),
          static_cast<QAbstractButton*>(chooseFileButton), static_cast<QAbstractButton*>(prepareButton),
          static_cast<QAbstractButton*>(countSizeButton),  static_cast<QAbstractButton*>(cpsrButton),
          static_cast<QAbstractButton*>(findButton),       static_cast<QAbstractButton*>(caseSensitiveBox),
          static_cast<QAbstractButton*>(toNewButton),      static_cast<QAbstractButton*>(appendButton),
          static_cast<QAbstractButton*>(wholeButton),      static_cast<QAbstractButton*>(saveTextButton),
          static_cast<QAbstractButton*>(clearButton)})
        captioned(b, b->text());
    // The colon is copied too: the label says "Server:", while the box beside it is named "Server"
    // below.
    for (QLabel* l : {serverLabel, portLabel, methodLabel, fileLabel, paramsLabel, httpLabel, saveLabel})
        captioned(l, l->text());
    for (QGroupBox* g : {connectionGroup, requestLineGroup, headerGroup, contentGroup, requestGroup, responseGroup})
        captioned(g, g->title());

    // Captions too short to say what they do get a description.
    putButton->setAccessibleDescription(QStringLiteral("Method PUT"));
    // The name stays "D", the same as on the screen; the description is read in addition to it and
    // does not replace it.
    deleteButton->setAccessibleDescription(QStringLiteral("Method DELETE"));
    traceButton->setAccessibleDescription(QStringLiteral("Method TRACE"));
    optionsButton->setAccessibleDescription(QStringLiteral("Method OPTIONS"));
    http09Button->setAccessibleDescription(QStringLiteral("HTTP/0.9"));
    http10Button->setAccessibleDescription(QStringLiteral("HTTP/1.0"));
    http11Button->setAccessibleDescription(QStringLiteral("HTTP/1.1"));
    // This box and the one for the content are both named "Use", so the description is what tells
    // them apart.
    useParamsBox->setAccessibleDescription(QStringLiteral("Use the params"));
    useContentBox->setAccessibleDescription(QStringLiteral("Send the content"));
    useFileBox->setAccessibleDescription(QStringLiteral("Send the content file"));
    chooseFileButton->setAccessibleDescription(QStringLiteral("Choose the content file"));
    // Taken from the tool tip so that both give the same wording; it would be empty if the tool
    // tip were set later.
    cpsrButton->setAccessibleDescription(cpsrButton->toolTip());

    // From here on the names are written out, because these widgets have no caption of their own,
    // and what a box holds is its value, not its name.
    serverBox->setAccessibleName(QStringLiteral("Server"));
    portBox->setAccessibleName(QStringLiteral("Port"));
    methodBox->setAccessibleName(QStringLiteral("Method"));
    fileBox->setAccessibleName(QStringLiteral("File"));
    paramsBox->setAccessibleName(QStringLiteral("Params"));
    httpBox->setAccessibleName(QStringLiteral("HTTP"));
    headerList->setAccessibleName(QStringLiteral("Header"));
    // Differs from the list's name, "Header", so the two can be told apart when the focus moves
    // between them.
    valueBox->setAccessibleName(QStringLiteral("Header value"));
    moveButtons->setAccessibleName(QStringLiteral("Move header line"));
    // The two arrows are widgets of their own, and the name of the control around them does not
    // pass down to them.
    moveButtons->upButton()->setAccessibleName(QStringLiteral("Move line up"));
    moveButtons->downButton()->setAccessibleName(QStringLiteral("Move line down"));
    contentBox->setAccessibleName(QStringLiteral("Content"));
    contentFileBox->setAccessibleName(QStringLiteral("Content file"));
    requestBox->setAccessibleName(QStringLiteral("Request"));
    responseBox->setAccessibleName(QStringLiteral("Response"));
    findBox->setAccessibleName(QStringLiteral("Find"));
    progressGauge->setAccessibleName(QStringLiteral("Progress"));
}
