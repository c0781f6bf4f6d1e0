#pragma once

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/dialogs.h"
#include "core/program_state.h"
#include "response/body_file.h"
#include "response/open_body.h"
#include "transfer/send_worker.h"
#include "transfer/socket_address.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMouseEvent;
class QPushButton;
class QSpinBox;
class QTimer;
class Gauge;
class IniFile;
class Connection;
class ReceiveWorker;
struct TransferParts;
struct TransferPartsDeleter {
    void operator()(TransferParts* parts) const;
};
class Memo;
class SpinButton;

// The main window. Members carry the names of the controls (also their
// objectName); each event is bound to the handler of the same name. Handlers
// live in one file per subsystem (form_*.cpp).
class TForm1 final : public QWidget {
    Q_OBJECT
public:
    // appDir: a folder with its trailing separator; the settings file
    // "Brackenfold.ini" lies there and it is the default save folder.
    TForm1(std::string appDir, Dialogs& dialogs, QWidget* parent = nullptr);
    // The settings file, and the folder (with its trailing separator) where the
    // save and open dialogs start when the settings name none.
    TForm1(std::string settingsPath, std::string startDir, Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    ProgramState& state() { return *state_; }
    Dialogs& dialogs() { return dialogs_; }
    const std::string& appDir() const { return appDir_; }
    const std::string& settingsPath() const { return settingsPath_; }

    // Runs a user-triggered handler. An exception that escapes it (none is
    // expected: failures travel as Result) ends it and is shown in the error
    // box with a full stop added, rather than leave through Qt's event loop.
    void guarded(const std::function<void()>& handler);
    // Binds a button's click to a handler, run through guarded().
    void bindClick(QPushButton* button, void (TForm1::*handler)());
    void notify(const std::string& text, int markError);

    // ---- Controls -------------------------------------------------------
    QGroupBox* GroupBox1;  // "Connection"
    QLabel* Label3;
    QComboBox* server;
    QPushButton* shh;
    QPushButton* tls;
    QLabel* Label1;
    QSpinBox* port;
    QPushButton* konekt;

    QGroupBox* GroupBox2;  // "Initial request line"
    QLabel* Label2;
    QLineEdit* method;
    QPushButton* Button10;
    QPushButton* Button9;
    QPushButton* Button1;
    QPushButton* Button2;
    QLabel* crghv;
    QPushButton* Button8;
    QPushButton* Button7;
    QPushButton* Button6;
    QComboBox* file;
    QLabel* Label5;
    QCheckBox* useparams;
    QComboBox* params;
    QLabel* Label4;
    QLineEdit* http;
    QPushButton* Button5;
    QPushButton* Button4;
    QPushButton* Button3;

    QGroupBox* GroupBox3;  // "Header"
    QListWidget* header;
    QPushButton* addline;
    QPushButton* delline;
    QLineEdit* value;
    SpinButton* updown;

    QGroupBox* GroupBox4;  // "Content"
    Memo* cont;
    QCheckBox* use;
    QPushButton* scl;
    QCheckBox* ucf;
    QLineEdit* contentfile;
    QPushButton* Button17;

    QGroupBox* GroupBox5;  // "Request"
    QPushButton* prep;
    QPushButton* crs;
    QPushButton* snd;
    Memo* rq;
    QLabel* size;

    QGroupBox* GroupBox6;  // "Response"
    QPushButton* Button12;
    QPushButton* retr;
    QLabel* rcved;
    QFrame* Bevel1;
    QPushButton* Button11;
    QComboBox* find;
    QCheckBox* cs;
    QFrame* Bevel2;
    QLabel* Label6;
    QPushButton* bsnew;
    QPushButton* appnd;
    Gauge* prog;
    QPushButton* whole;
    QFrame* Bevel3;
    QPushButton* Button14;
    QPushButton* Button13;
    Memo* resp;

    // Non-visual components.
    FileDialogData saver2;  // save dialog: asks before overwriting
    FileDialogData finder;  // open dialog
    QTimer* tt;             // the Whole loop's timer, 100 ms, off at start

    // ---- Start and close (form_core.cpp) ---------------------------------
    void FormShow();
    void FormClose();

    // ---- Header table and window behaviour (form_header.cpp) -------------
    void addlineClick();
    void dellineClick();
    void updownUpClick();
    void updownDownClick();
    void headerClick();
    void headerDblClick();
    void valueEnter();
    void valueChange();
    bool valueKeyDown(QKeyEvent* event);   // true when the key is consumed
    bool headerKeyDown(QKeyEvent* event);  // true when the key is consumed
    void headerMouseDown(QMouseEvent* event);
    void headerMouseMove(QMouseEvent* event);
    void portChange();
    void showHeaderLine(int i);
    void fitHeaderWidth();
    void setHeader(const std::string& name, const std::string& value, int include);

    // ---- Request line, content and sizes (form_request.cpp) -------------
    void GroupBox5Click();  // Prepare
    void Button8Click(QPushButton* sender);
    void Button10Click();
    void Button9Click();
    void Button1Click();
    void Button2Click();
    void Button5Click(QPushButton* sender);
    void shhClick();
    void paramsChange();
    void crsClick();
    void sclClick();
    void contChange();
    void contentfileChange();
    void ucfClick();
    void Button17Click();

    // ---- Settings (form_settings.cpp) -----------------------------------
    void loadSettings();
    // False (after the error box) when the file could not be written.
    bool saveSettings();
    // The settings file: made when the window is shown, gone after close.
    std::unique_ptr<IniFile> ini;

    // ---- Transfer (form_transfer.cpp) -----------------------------------
    void konektClick();
    // The TLS button turned on or off: the usual port follows (80 and 443).
    void tlsClick(bool checked);
    void sndClick();
    void retrClick();
    void Button13Click();
    void Button12Click();
    // Stops a receive under way at once, as Stop does (window close).
    void abandonReceive();
    // Ends every connect, send, pause and receive at once and closes the
    // connection (window close): nothing waits for the network.
    void abandonTransfers();
    bool connectUnderWay() const;
    bool sendUnderWay() const;
    bool chainUnderWay() const; // C-P-S-R waits for its connect, its send or its pause
    // A connect, a send or C-P-S-R's pause is under way: the handlers that
    // need the connection or the last chunk do nothing meanwhile.
    bool transferBusy() const;
    // Replaces the system's name look-up (tests); runs on the connect worker.
    void setResolver(Resolver resolver);
    const Connection& connection() const;
    ReceiveWorker* receiveWorker() const; // null before the first Retrieve

    // ---- Response (form_response.cpp) -----------------------------------
    void bsnewClick();
    void appndClick();
    void wholeClick();
    void ttTimer();
    void Button14Click();
    void Button11Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();    // form_layout.cpp
    void bindCore();       // form_core.cpp
    void bindHeader();     // form_header.cpp
    void bindRequest();    // form_request.cpp
    void bindTransfer();   // form_transfer.cpp
    void bindResponse();   // form_response.cpp

    std::string appDir_;
    Dialogs& dialogs_;
    std::unique_ptr<ProgramState> state_;
    bool shown_ = false;
    bool closed_ = false;

    // Each subsystem adds the private members it needs below its own line only.
    // -- header members --
    std::unique_ptr<class HeaderListView> headerView_;
    std::unique_ptr<class HeaderTable> headerTable_;
    bool listHandlesPress_ = false;  // a press handed back to the list runs its own handling only
    // Every change of the window's size is refused: a size set from outside
    // (maximising) is put back to the design size.
    void keepDesignSize();
    // -- request members --
    // -- settings members --
    std::string settingsPath_;
    // -- transfer members --
    // The workers' results, handed over on the window's thread (queued calls).
    void receiveDone(std::uint64_t generation);
    void connectDone(std::uint64_t generation);
    void sendDone(std::uint64_t generation);
    void stopSend();
    void sendFinished(const SendWorker::Result& result);
    void noteReceiveTimes();
    void cpsrAfterConnect();
    void cpsrPauseStart();
    void cpsrPauseEnded();
    enum class Chain { Off, Connecting, Sending, Pausing };
    Chain chain_ = Chain::Off; // where C-P-S-R waits
    std::unique_ptr<TransferParts, TransferPartsDeleter> transfer_;
    // -- response members --
    // One checked append of body bytes: the file's size after it, or empty (after
    // the message) when it failed. missing: what the body lacks beyond the
    // file's bytes before this write, -1 unknown.
    std::optional<std::int64_t> writeBody(const std::string& path, const char* bytes, std::int32_t count,
                                          std::int64_t missing, BodyOpen mode = BodyOpen::Append);
    bool appendOpenBody(const std::string& path, std::string_view received, bool closed,
                        BodyOpen mode = BodyOpen::Append);
    // The Whole loop's step when a receive's result has been shown (end of receiveDone).
    void wholeChunkShown();
    void wholePauseEnd();
    void endWholeLoop();
    // Sets the response box's text, at a pace the eye can follow while the Whole loop runs at pause 0.
    void showResponseText(std::string_view text);
    void showSkippedText();
    OpenBody openBody_; // a chunked or close-delimited body being completed
    QTimer* wholePause_ = nullptr;  // the pause between chunks of the Whole loop
    QTimer* showLater_ = nullptr;   // shows the chunk that the pace held back
    std::string unshown_;
    bool hasUnshown_ = false;
    std::chrono::steady_clock::time_point lastShown_{};
};
