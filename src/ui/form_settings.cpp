#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>

#include "settings/ini_file.h"
#include "settings/settings.h"
#include "ui/fs_path.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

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

bool TForm1::saveSettings()
{
    // Without the object the file was never read: writing now would replace
    // the stored settings with an unloaded window's empty inputs.
    IniFile* ini = this->ini.get();
    if (ini == nullptr)
        return true;
    Settings s;
    s.server = comboValue(server);
    s.port = port->value();
    s.tls = tls->isChecked();
    s.method = bytes(method->text());
    s.file = comboValue(file);
    s.params = comboValue(params);
    s.useParams = useparams->isChecked();
    s.http = bytes(http->text());
    const ProgramState& st = state();
    const int count = std::clamp(st.headerCount, 0, kHeaderCapacity);
    s.header.assign(st.headerLines.begin(), st.headerLines.begin() + count);
    s.content = cont->text();
    s.use = use->isChecked();
    s.useFile = ucf->isChecked();
    s.contentFile = fsPath(contentfile->text());
    s.request = rq->text();
    s.find = comboValue(find);
    s.findCaseSensitive = cs->isChecked();
    s.initialDir = saver2.initialDir;
    s.autoWait = st.autoWait;
    writeSettings(*ini, s);
    if (const Result<void> saved = ini->updateFile(); !saved) {
        dialogs_.error(saved.error().message + ".");
        return false;
    }
    return true;
}

void TForm1::loadSettings()
{
    const IniFile* ini = this->ini.get();
    if (ini == nullptr)
        return;
    const Settings s = readSettings(*ini, appDir());

    // Each check box is set after the text whose change handler ticks it, so the
    // stored state is the one that stands.
    loadComboInto(server, s.server);
    port->setValue(s.port);
    {
        // The stored port stands: turning the button on here must not move it.
        const QSignalBlocker quiet(tls);
        tls->setChecked(s.tls);
    }
    method->setText(qs(s.method));
    loadComboInto(file, s.file);
    loadComboInto(params, s.params);
    useparams->setChecked(s.useParams);
    http->setText(qs(s.http));

    ProgramState& st = state();
    st.headerCount = static_cast<std::int32_t>(s.header.size());
    for (int n = 0; n < st.headerCount; ++n) {
        st.headerLines[static_cast<std::size_t>(n)] = s.header[static_cast<std::size_t>(n)];
        header->addItem(QString());
        showHeaderLine(n);
    }
    fitHeaderWidth();

    cont->setText(s.content);
    use->setChecked(s.use);
    contentfile->setText(fsName(s.contentFile));
    ucf->setChecked(s.useFile);
    rq->setText(s.request);
    loadComboInto(find, s.find);
    cs->setChecked(s.findCaseSensitive);
    saver2.initialDir = s.initialDir;
    st.autoWait = s.autoWait;
}
