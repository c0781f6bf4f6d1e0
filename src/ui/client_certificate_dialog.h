#pragma once

#include <QDialog>

#include "transfer/client_identity.h"

class QLineEdit;

// Connection → Client certificate…: a PEM certificate (its chain after it)
// with a PEM key, or one PKCS#12 file with the key left empty. Both empty:
// none. No passphrase here: it is asked when a file is encrypted.
class ClientCertificateDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ClientCertificateDialog(const ClientCertificateFiles& current, QWidget* parent = nullptr);

    // What the boxes say now: names of files in the system's encoding.
    ClientCertificateFiles files() const;

private:
    void browse(QLineEdit* box, const QString& title, const QString& filter);

    QLineEdit* certificate_ = nullptr;
    QLineEdit* key_ = nullptr;
};
