#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "core/header_table.h"
#include "exchange/exchange_session.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "settings/whole_file.h"
#include "ui/fs_path.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"
#include "ui/window_place.h"

namespace {

ComboValue comboValue(const QComboBox* box)
{
    return ComboValue{bytes(box->currentText()), comboItems(box)};
}

// The list grows by the stored entries, then the box takes its text (which
// raises its change event when the text differs).
void loadComboInto(QComboBox* box, const ComboValue& stored)
{
    std::vector<std::string> items = comboItems(box);
    items.insert(items.end(), stored.items.begin(), stored.items.end());
    setComboItems(box, items);
    box->setEditText(qs(stored.text));
}

} // namespace

std::optional<std::string> TForm1::settingsText()
{
    // Without the object the file was never read: writing now would replace
    // the stored settings with an unloaded window's empty inputs.
    IniFile* ini = this->ini.get();
    if (ini == nullptr)
        return std::nullopt;
    Settings s;
    s.server = comboValue(serverBox);
    s.port = portBox->value();
    s.tls = tlsButton->isChecked();
    s.protocol = protocolText_;
    s.record = record_;
    s.proxy = proxyText_;
    s.clientCertificate = session_->clientCertificate().certificate;
    s.clientKey = session_->clientCertificate().key;
    s.method = bytes(methodBox->text());
    s.file = comboValue(fileBox);
    s.params = comboValue(paramsBox);
    s.useParams = useParamsBox->isChecked();
    s.http = bytes(httpBox->text());
    s.header = headerTable_->lines();
    s.content = contentBox->text();
    s.use = useContentBox->isChecked();
    s.useFile = useFileBox->isChecked();
    s.contentFile = fsPath(contentFileBox->text());
    s.request = requestBox->text();
    s.find = comboValue(findBox);
    s.findCaseSensitive = caseSensitiveBox->isChecked();
    s.initialDir = session_->saveDialog().initialDir;
    s.autoWait = session_->autoWait();
    const WindowPlace place = placeOf(*this);
    if (windowPlaceStored_ || (startPlace_ && place != *startPlace_))
        s.window = place;
    s.zoom = zoom();
    s.decode = session_->decoding();
    s.lineEnds = requestBox->lineEndMarks();
    writeSettings(*ini, s);
    return ini->text();
}

bool TForm1::saveSettings()
{
    const std::optional<std::string> text = settingsText();
    if (!text)
        return true;
    const Result<void> written = replaceWholeFile(settingsPath_, *text);
    if (!written)
        failure(written.error().message + ".");
    return written.ok();
}

void TForm1::restoreWindowPlace(const std::optional<WindowPlace>& stored)
{
    const std::optional<QRect> usable = stored ? usableGeometry(*stored, minimumSize()) : std::nullopt;
    if (usable) {
        setGeometry(*usable);
    } else {
        // The frame (title bar included) goes whole onto the screen.
        resize(minimumSize());
        move(designFramePlace(frameGeometry().size()));
    }
    if (usable && stored->maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    windowPlaceStored_ = stored.has_value();
    startPlace_ = placeOf(*this);
}

void TForm1::loadSettings()
{
    const IniFile* ini = this->ini.get();
    if (ini == nullptr) {
        restoreWindowPlace(std::nullopt);
        return;
    }
    const Settings s = readSettings(*ini, appDir());
    restoreWindowPlace(s.window);
    setZoom(s.zoom);
    session_->setDecoding(s.decode);
    loadReach(s.proxy, s.clientCertificate, s.clientKey);
    loadProtocol(s.protocol);
    record_ = s.record;
    if (decodeAction_ != nullptr)
        decodeAction_->setChecked(s.decode);
    setLineEndMarks(s.lineEnds);

    // Each check box is set after the text whose change handler ticks it, so the
    // stored state is the one that stands.
    loadComboInto(serverBox, s.server);
    portBox->setValue(s.port);
    {
        // The stored port stands: turning the button on here must not move it.
        const QSignalBlocker quiet(tlsButton);
        tlsButton->setChecked(s.tls);
    }
    methodBox->setText(qs(s.method));
    loadComboInto(fileBox, s.file);
    loadComboInto(paramsBox, s.params);
    useParamsBox->setChecked(s.useParams);
    httpBox->setText(qs(s.http));

    headerTable_->load(s.header);

    contentBox->setText(s.content);
    useContentBox->setChecked(s.use);
    contentFileBox->setText(fsName(s.contentFile));
    useFileBox->setChecked(s.useFile);
    requestBox->setText(s.request);
    loadComboInto(findBox, s.find);
    caseSensitiveBox->setChecked(s.findCaseSensitive);
    session_->saveDialog().initialDir = s.initialDir;
    session_->setAutoWait(s.autoWait);
}
