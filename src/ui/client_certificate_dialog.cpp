/*
 * Lets the user name a certificate file and a key file, and gives them back as paths. The
 * constructor fills two boxes from the current choice and joins a file chooser to each. files()
 * reads the boxes at the moment of the call, whether the dialog was accepted or not, so the caller
 * has to look at the dialog's outcome first. The files themselves are not opened or checked here.
 */
#include "ui/client_certificate_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/fs_path.h"

ClientCertificateDialog::ClientCertificateDialog(const ClientCertificateFiles& current, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Client certificate"));
    setObjectName(QStringLiteral("clientCertificateDialog"));
    certificate_ = new QLineEdit(fsName(current.certificate), this);
    certificate_->setObjectName(QStringLiteral("clientCertificateFile"));
    certificate_->setPlaceholderText(QStringLiteral("none"));
    key_ = new QLineEdit(fsName(current.key), this);
    key_->setObjectName(QStringLiteral("clientKeyFile"));
    key_->setPlaceholderText(QStringLiteral("in the certificate file (PKCS#12)"));

    const auto row = [this](QLineEdit* box, const QString& title, const QString& filter) {
        // Made without a parent: the form takes it over in addRow().
        auto* line = new QHBoxLayout;
        line->addWidget(box, 1);
        auto* browse = new QPushButton(QStringLiteral("Browse…"), this);
        // Title and filter are captured by value, because the references end with row() while a
        // click comes much later. The this-> is needed, as the local button named browse hides the
        // method.
        connect(browse, &QPushButton::clicked, this, [this, box, title, filter] { this->browse(box, title, filter); });
        line->addWidget(browse);
        return line;
    };
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("A PEM certificate and its PEM key, or one PKCS#12 file (.p12, .pfx).\n"
                                           "Both empty: no client certificate."),
                            this));
    form->addRow(QStringLiteral("&Certificate:"),
                 row(certificate_, QStringLiteral("Client certificate"),
                     QStringLiteral("Certificates (*.pem *.crt *.cer *.p12 *.pfx);;All files (*)")));
    form->addRow(QStringLiteral("&Key:"),
                 row(key_, QStringLiteral("Client key"), QStringLiteral("Keys (*.pem *.key);;All files (*)")));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void ClientCertificateDialog::browse(QLineEdit* box, const QString& title, const QString& filter)
{
    // The chooser opens in the directory of the file that the box names, a relative name being
    // resolved against the working directory. For an empty box the start is left to Qt.
    const QString start = box->text().isEmpty() ? QString() : QFileInfo(box->text()).absolutePath();
    const QString chosen = QFileDialog::getOpenFileName(this, title, start, filter);
    // A cancelled chooser gives a null string, and the box then keeps its text.
    if (!chosen.isEmpty())
        box->setText(chosen);
}

ClientCertificateFiles ClientCertificateDialog::files() const
{
    ClientCertificateFiles f;
    f.certificate = fsPath(certificate_->text());
    // A key without a certificate means nothing.
    if (!f.certificate.empty())
        f.key = fsPath(key_->text());
    return f;
}
