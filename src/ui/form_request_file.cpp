#include <QPointer>

#include "exchange/exchange_session.h"
#include "ui/memo.h"
#include "ui/tform1.h"

// Open request: the file's bytes, read off the window's thread, go into the
// request box as it takes any text (every lone CR or LF becomes CR LF).
void TForm1::openRequestClick()
{
    session_->openRequestClicked([box = QPointer<Memo>(requestBox)](std::string text) {
        if (box)
            box->setText(text);
    });
}

// Save request as: the request box's bytes as Send would send them.
void TForm1::saveRequestClick()
{
    session_->saveRequestClicked(requestBox->text());
}
