/*
 * Fills the controls from a given setting, keeps them consistent while the user edits, and builds
 * a new setting from them on request. A change of kind runs kindChanged(), which ends in
 * updateOk(); a change of host runs updateOk() alone. The combo box index is cast to and from
 * ProxySetting::Kind, so the order of its entries must match the enum's values.
 */
#include "ui/proxy_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "ui/latin1.h"

namespace {

// The port a kind of proxy usually listens on, offered when none is set.
int usualPort(ProxySetting::Kind kind)
{
    // None shares HTTP's port: going from None to HTTP leaves an untouched 3128, going to SOCKS5
    // turns it into 1080.
    return kind == ProxySetting::Kind::Socks5 ? 1080 : 3128;
}

} // namespace

ProxyDialog::ProxyDialog(const ProxySetting& current, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Proxy"));
    setObjectName(QStringLiteral("proxyDialog"));
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("proxyKind"));
    kind_->addItems({QStringLiteral("None"), QStringLiteral("HTTP"), QStringLiteral("SOCKS5")});
    host_ = new QLineEdit(this);
    host_->setObjectName(QStringLiteral("proxyHost"));
    port_ = new QSpinBox(this);
    port_->setObjectName(QStringLiteral("proxyPort"));
    port_->setRange(1, 65535);
    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("proxyUser"));
    user_->setPlaceholderText(QStringLiteral("none"));
    remoteNames_ = new QCheckBox(QStringLiteral("Resolve names through the proxy"), this);
    remoteNames_->setObjectName(QStringLiteral("proxyRemoteNames"));
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Proxy:"), kind_);
    form->addRow(QStringLiteral("&Host:"), host_);
    form->addRow(QStringLiteral("P&ort:"), port_);
    form->addRow(QStringLiteral("&User:"), user_);
    form->addRow(remoteNames_);
    form->addRow(buttons_);

    kind_->setCurrentIndex(static_cast<int>(current.kind));
    host_->setText(qs(current.host));
    // Port 0 means not set; the spin box, whose range starts at 1, could not show it.
    port_->setValue(current.port != 0 ? current.port : usualPort(current.kind));
    // Must be set before kindChanged() runs: left at None, a SOCKS5 setting on port 3128 would
    // look untouched and be moved to 1080.
    shownKind_ = current.kind;
    user_->setText(qs(current.user));
    // Ticked for None and HTTP too, so a switch to SOCKS5 starts with names resolved by the proxy.
    remoteNames_->setChecked(current.kind != ProxySetting::Kind::Socks5 || current.remoteNames);

    // Connected after the filling, so no handler sees half-set controls; kindChanged() is then
    // called once by hand.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { kindChanged(); });
    connect(host_, &QLineEdit::textChanged, this, [this] { updateOk(); });
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    kindChanged();
}

void ProxyDialog::kindChanged()
{
    const auto kind = static_cast<ProxySetting::Kind>(kind_->currentIndex());
    const bool any = kind != ProxySetting::Kind::None;
    host_->setEnabled(any);
    port_->setEnabled(any);
    user_->setEnabled(any);
    remoteNames_->setEnabled(kind == ProxySetting::Kind::Socks5);
    // A port still at the usual one of the kind before follows the kind.
    if (port_->value() == usualPort(shownKind_))
        port_->setValue(usualPort(kind));
    shownKind_ = kind;
    updateOk();
}

void ProxyDialog::updateOk()
{
    // A proxy needs a host; none needs nothing.
    const bool ok = kind_->currentIndex() == 0 || !host_->text().trimmed().isEmpty();
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

ProxySetting ProxyDialog::setting() const
{
    ProxySetting p;
    p.kind = static_cast<ProxySetting::Kind>(kind_->currentIndex());
    // Host, port and user still in the controls are left out; the result keeps its defaults.
    if (p.kind == ProxySetting::Kind::None)
        return p;
    std::string host = bytes(host_->text().trimmed());
    // A pasted IPv6 literal may come in brackets; the setting holds it without.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // A typed "[::1]", five characters, has become "::1" here.
    p.host = host;
    p.port = static_cast<std::uint16_t>(port_->value());
    p.user = bytes(user_->text());
    p.remoteNames = p.kind != ProxySetting::Kind::Socks5 || remoteNames_->isChecked();
    return p;
}
