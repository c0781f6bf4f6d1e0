#pragma once

#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/dialogs.h"
#include "core/result.h"
#include "exchange/exchange_listener.h"
#include "exchange/exchange_session.h"
#include "settings/settings.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QMouseEvent;
class QPushButton;
class QSpinBox;
class QTimer;
class Gauge;
class HeaderTable;
class IniFile;
class Memo;
class SpinButton;
class ClientArea;
class FramesWindow;
class ExchangeRecorder;
class HistoryWindow;

// The main window: a view of the exchange session. It owns its widgets only
// (private, named for what they are; their objectNames keep the control names
// of the layout, which is how tests find them), reads its controls, starts the
// session's operations and shows what the session reports. Handlers keep the
// names of the events they handle and live in one file per subsystem
// (form_*.cpp).
class TForm1 final : public QWidget, private ExchangeListener {
    Q_OBJECT
public:
    // appDir: a folder with its trailing separator; the settings file
    // "Brackenfold.ini" lies there and it is the default save folder.
    TForm1(std::string appDir, Dialogs& dialogs, QWidget* parent = nullptr);
    // The settings file, and the folder (with its trailing separator) where the
    // save and open dialogs start when the settings name none.
    TForm1(std::string settingsPath, std::string startDir, Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    Dialogs& dialogs() { return dialogs_; }
    // The exchange this window shows.
    ExchangeSession& session() { return *session_; }
    const ExchangeSession& session() const { return *session_; }
    const std::string& appDir() const { return appDir_; }
    const std::string& settingsPath() const { return settingsPath_; }
    // The header lines.
    const HeaderTable& headerTable() const;
    HeaderTable& headerTable();

    // The zoom of the four text boxes (content, request, response, header
    // list) in pixels from the design size, kept in kMinZoom..kMaxZoom (the
    // range the settings accept).
    static constexpr int kMinZoom = kMinZoomSteps;
    static constexpr int kMaxZoom = kMaxZoomSteps;
    void setZoom(int steps);
    int zoom() const { return zoomSteps_; }

    // The history database for this run (before the window is shown), or why
    // there is none; exchanges are recorded into it from the start unless
    // the settings switch recording off.
    void setHistory(std::string path, std::string problem = {});
    const std::string& historyPath() const { return historyPath_; }
    // Exchanges are being recorded.
    bool recording() const;
    // The history file is open (also while recording is off).
    bool historyReady() const;
    // View → History… (made at its first opening; null before).
    HistoryWindow* historyWindow() const { return historyWindow_; }
    // Switches recording on or off (kept in the settings).
    void setRecording(bool on);

signals:
    // Every message the window shows, and whether it reports a failure (what
    // ends C-P-S-R): for tests and later views.
    void noticeShown(const QString& text, bool error);

private:
    // Binds a button's click to a handler.
    void bindClick(QPushButton* button, void (TForm1::*handler)());
    // The one place where the window shows a message; markError: it reports
    // a failure.
    void notify(const std::string& text, int markError);

    // ---- Controls -------------------------------------------------------
    // Made by the layout; the menus fill it.
    QMenuBar* menuBar_ = nullptr;      // above the client area
    ClientArea* clientArea_ = nullptr; // holds every group box at its design place

    QGroupBox* connectionGroup; // "Connection"
    QLabel* serverLabel;
    QComboBox* serverBox;
    QPushButton* hostHeaderButton;
    QPushButton* tlsButton;
    QLabel* portLabel;
    QSpinBox* portBox;
    QPushButton* connectButton;

    QGroupBox* requestLineGroup; // "Initial request line"
    QLabel* methodLabel;
    QLineEdit* methodBox;
    QPushButton* putButton;
    QPushButton* deleteButton;
    QPushButton* traceButton;
    QPushButton* optionsButton;
    QLabel* fileLabel;
    QPushButton* getButton;
    QPushButton* postButton;
    QPushButton* headButton;
    QComboBox* fileBox;
    QLabel* paramsLabel;
    QCheckBox* useParamsBox;
    QComboBox* paramsBox;
    QLabel* httpLabel;
    QLineEdit* httpBox;
    QPushButton* http09Button;
    QPushButton* http10Button;
    QPushButton* http11Button;

    QGroupBox* headerGroup; // "Header"
    QListWidget* headerList;
    QPushButton* addLineButton;
    QPushButton* deleteLineButton;
    QLineEdit* valueBox;
    SpinButton* moveButtons;

    QGroupBox* contentGroup; // "Content"
    Memo* contentBox;
    QCheckBox* useContentBox;
    QPushButton* setLengthButton;
    QCheckBox* useFileBox;
    QLineEdit* contentFileBox;
    QPushButton* chooseFileButton;

    QGroupBox* requestGroup; // "Request"
    QPushButton* prepareButton;
    QPushButton* countSizeButton;
    QPushButton* sendButton;
    Memo* requestBox;
    QLabel* sizeLabel;

    QGroupBox* responseGroup; // "Response"
    QPushButton* cpsrButton;
    QPushButton* retrieveButton;
    QLabel* receivedLabel;
    QFrame* bevel1;
    QPushButton* findButton;
    QComboBox* findBox;
    QCheckBox* caseSensitiveBox;
    QFrame* bevel2;
    QLabel* saveLabel;
    QPushButton* toNewButton;
    QPushButton* appendButton;
    Gauge* progressGauge;
    QPushButton* wholeButton;
    QFrame* bevel3;
    QPushButton* saveTextButton;
    QPushButton* clearButton;
    Memo* responseBox;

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
    bool valueKeyDown(QKeyEvent* event);  // true when the key is consumed
    bool headerKeyDown(QKeyEvent* event); // true when the key is consumed
    void headerMouseDown(QMouseEvent* event);
    void headerMouseMove(QMouseEvent* event);
    void portChange();
    void showHeaderLine(int i);
    void fitHeaderWidth();
    // An error when the full table refused the line (after the message).
    Result<void> setHeader(const std::string& name, const std::string& value, int include);

    // ---- Request line, content and sizes (form_request.cpp) -------------
    void GroupBox5Click(); // Prepare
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
    // Writes the settings now (closing); false after showing why it failed.
    bool saveSettings();
    // The settings file's new text; empty when the file is not to be written
    // (it was never read).
    std::optional<std::string> settingsText();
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

    // ---- Response (form_response.cpp) -----------------------------------
    void bsnewClick();
    void appndClick();
    void wholeClick();
    void Button14Click();
    void Button11Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();        // form_layout.cpp
    void fitDesignSize();      // form_layout.cpp, once the menus are built
    void bindCore();           // form_core.cpp
    void bindHeader();         // form_header.cpp
    void bindRequest();        // form_request.cpp
    void bindTransfer();       // form_transfer.cpp
    void bindResponse();       // form_response.cpp
    void buildMenus();         // form_menu.cpp
    void setAccessibleNames(); // form_names.cpp

    std::string appDir_;
    Dialogs& dialogs_;
    bool shown_ = false;
    bool closed_ = false;

    // Each subsystem adds the private members it needs below its own line only.
    // -- header members --
    std::unique_ptr<class HeaderListView> headerView_;
    std::unique_ptr<HeaderTable> headerTable_;
    bool listHandlesPress_ = false; // a press handed back to the list runs its own handling only
    // -- request members --
    // -- settings members --
    std::string settingsPath_;
    // Puts the window at the stored size and place, or at the design size on
    // the primary screen when there is none or it cannot be used.
    void restoreWindowPlace(const std::optional<WindowPlace>& stored);
    // The [Window] section is written when the file had one, or once the
    // window's size, place or state differs from where it started, so a
    // user's file without it stays as it is.
    bool windowPlaceStored_ = false;
    std::optional<WindowPlace> startPlace_;
    // -- transfer members --
    ConnectInput readConnectInput();
    OutgoingRequest readOutgoingRequest();
    // What the session reports (ExchangeListener).
    void notice(const std::string& text, bool error) override;
    void failure(const std::string& text) override;
    void stepsChanged() override;
    void hintsChanged() override;
    void chunkArrived(std::string_view chunk) override;
    void progressChanged(Progress progress) override;
    void focusWanted(Focus focus) override;
    Result<OutgoingRequest> composeRequest() override;
    void pausing() override;
    void loopEnded() override;
    ExchangeSession* session_ = nullptr; // a child of the window
    // -- menu members --
    // The menu items without a button of their own (form_menu.cpp, form_request_file.cpp).
    void openRequestClick();
    void saveRequestClick();
    void stopClick();
    void findFocusClick();
    void shortcutsClick();
    void aboutClick();
    // Connection → Proxy… and Client certificate… (form_reach.cpp).
    void proxyClick();
    void clientCertificateClick();
    // The proxy line as stored, kept as it stands until the user chooses a
    // proxy (one that does not parse is not lost); why it is not used.
    std::string proxyText_;
    std::string proxyProblem_;
    void loadReach(const std::string& proxy, const std::string& certificate, const std::string& key);
    // Connection → HTTP/1.1, HTTP/2 when offered, HTTP/2 only (form_protocol.cpp):
    // the stored line kept as it stands until one is chosen, as the proxy's.
    void loadProtocol(const std::string& stored);
    void protocolChosen(HttpProtocol p);
    void showProtocolChoice();
    std::string protocolText_;
    std::string protocolProblem_;
    std::array<QAction*, 3> protocolActions_{};
    // The history (form_history.cpp).
    void startRecording();
    std::string historyPath_;
    std::string historyProblem_;
    bool record_ = true;
    ExchangeRecorder* recorder_ = nullptr;
    // View → History… and File → Export history….
    void historyClick();
    void exportHistoryClick();
    void useHistoryRequest(const ExchangeRecord& r);
    HistoryWindow* historyWindow_ = nullptr;
    // View → Frames.
    void framesClick();
    std::string framesInstead() const;
    FramesWindow* framesWindow_ = nullptr;
    // Stop is enabled only while something runs; checked now and once more
    // when the session's report in progress has settled.
    void followRunning();
    QAction* stopAction_ = nullptr;
    bool followPosted_ = false;
    int zoomSteps_ = 0;
    // -- response members --
    // Sets the response box's text (in the hex view: the bytes it dumps), at a
    // pace the eye can follow while the Whole loop runs at pause 0.
    void showResponseText(std::string_view text);
    void showSkippedText();
    QTimer* showLater_ = nullptr; // shows the chunk that the pace held back
    std::string unshown_;
    bool hasUnshown_ = false;
    std::chrono::steady_clock::time_point lastShown_{};
    // Puts the text in the response box, with its line ends for the marks; in
    // the hex view, the bytes whose dump it shows.
    void putResponseText(std::string_view text);
    // -- view members (form_view.cpp) --
    // Hex: the response box shows the last chunk's bytes as hexdump -C lines;
    // switching back shows the text it showed before.
    void setHexView(bool on);
    void setLineEndMarks(bool on);
    // The Find of the hex view: the typed text in the chunk's bytes.
    void findInHex(const std::string& needle);
    // The received label's hint: the timings, and the selection's length.
    void updateReceivedHint();
    QAction* hexAction_ = nullptr;
    QAction* lineEndsAction_ = nullptr;
    QAction* decodeAction_ = nullptr;
    bool hexView_ = false;
    bool responseCleared_ = false; // Clear emptied the box; a new chunk fills it again
    std::string hexBytes_;         // the bytes the hex view shows
    std::string textViewText_;     // the text view's text as put, its line ends as they came
};
