// Which HTTP Connect speaks, and the HTTP/2 connection's frames.
#include <QAction>

#include "exchange/exchange_session.h"
#include "ui/frames_window.h"
#include "ui/tform1.h"

// Keeps the text exactly as read, even when it cannot be parsed. In that case the session falls
// back to HTTP/1.1 and protocolProblem_ holds the message; otherwise the problem stays empty.
void TForm1::loadProtocol(const std::string& stored)
{
    protocolText_ = stored;
    protocolProblem_.clear();
    const std::optional<HttpProtocol> parsed = parseHttpProtocol(stored);
    session_->setProtocol(parsed.value_or(HttpProtocol::Http11));
    if (!parsed)
        protocolProblem_ = "The settings file's Protocol line \"" + stored +
                           "\" names no protocol this program speaks (h2, h2only). Connect speaks HTTP/1.1; the "
                           "line stays in the settings file until a protocol is chosen in Connection.";
    showProtocolChoice();
}

// A choice from the menu replaces the kept text, even an unreadable one, and so ends the problem.
void TForm1::protocolChosen(HttpProtocol p)
{
    session_->setProtocol(p);
    protocolText_ = httpProtocolText(p);
    protocolProblem_.clear();
    showProtocolChoice();
}

// May run before buildMenus, when the actions are still null; buildMenus calls it again. With
// H2WhenOffered current, the marks become off, on, off.
void TForm1::showProtocolChoice()
{
    const HttpProtocol current = session_->protocol();
    const std::array<HttpProtocol, 3> order{HttpProtocol::Http11, HttpProtocol::H2WhenOffered, HttpProtocol::H2Only};
    for (std::size_t i = 0; i < order.size(); ++i)
        if (protocolActions_[i] != nullptr)
            protocolActions_[i]->setChecked(order[i] == current);
}

std::string TForm1::framesInstead() const
{
    if (!session_->connection().connected())
        return "Not connected: the frames of an HTTP/2 connection show here.";
    return "HTTP/1.1 connection: it has no frames. Choose HTTP/2 in the Connection menu, then Connect.";
}

void TForm1::framesClick()
{
    // Created on first use and then kept, with the form as owner. The lambdas ask the session anew
    // each time, so the window outlasts a change of connection.
    if (framesWindow_ == nullptr)
        framesWindow_ =
            new FramesWindow([this] { return session_->frameLog(); }, [this] { return framesInstead(); }, this);
    framesWindow_->show();
    framesWindow_->raise();
    framesWindow_->activateWindow();
    framesWindow_->refresh();
}
