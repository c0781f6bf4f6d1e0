#pragma once

#include <QDialog>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class FrameLog;
class QPlainTextEdit;
class QTimer;

// View → Frames: every frame of the HTTP/2 connection, both ways, as text that
// can be selected and copied. It follows the log while it is shown (new
// frames are added at the end; a new connection starts the text afresh).
// Without an HTTP/2 connection it says what there is instead.
class FramesWindow final : public QDialog {
    Q_OBJECT
public:
    // log(): the connection's frame log, null without HTTP/2; instead():
    // what to say then.
    FramesWindow(std::function<std::shared_ptr<const FrameLog>()> log, std::function<std::string()> instead,
                 QWidget* parent = nullptr);

    // Brings the text up to date now (the timer does so while shown).
    void refresh();
    QPlainTextEdit* textBox() const { return text_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::function<std::shared_ptr<const FrameLog>()> log_;
    std::function<std::string()> instead_;
    QPlainTextEdit* text_ = nullptr;
    QTimer* timer_ = nullptr;
    std::shared_ptr<const FrameLog> shownLog_; // whose entries the text holds
    std::size_t shownEntries_ = 0;
    std::string shownInstead_;
};
