#pragma once

#include <QDialog>

#include "transfer/proxy_setting.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;

// Connection → Proxy…: none, HTTP or SOCKS5, with host, port and user; for
// SOCKS5 whether names are resolved by the proxy. No password here: it is
// asked when the proxy wants one and kept for the run only.
class ProxyDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ProxyDialog(const ProxySetting& current, QWidget* parent = nullptr);

    // What the controls say now.
    ProxySetting setting() const;

private:
    void kindChanged();
    void updateOk();

    QComboBox* kind_ = nullptr;
    QLineEdit* host_ = nullptr;
    QSpinBox* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QCheckBox* remoteNames_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    ProxySetting::Kind shownKind_ = ProxySetting::Kind::None;
};
