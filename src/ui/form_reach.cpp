// How Connect reaches the server: the proxy and the client certificate.
#include "exchange/exchange_session.h"
#include "ui/tform1.h"

void TForm1::loadReach(const std::string& proxy, const std::string& certificate, const std::string& key)
{
    // Kept as given even when it does not parse: settingsText() writes this text back, so a save
    // does not lose the stored line.
    proxyText_ = proxy;
    proxyProblem_.clear();
    const Result<ProxySetting> parsed = parseProxySetting(proxy);
    if (parsed) {
        session_->setProxy(*parsed);
    } else {
        session_->setProxy(ProxySetting{});
        proxyProblem_ = parsed.error().message +
                        ". Connect goes straight to the server; the line stays in the settings file until a proxy "
                        "is chosen in Connection, Proxy.";
    }
    // Without a certificate the key is dropped too, so the session does not hold a key alone.
    session_->setClientCertificate(ClientCertificateFiles{certificate, certificate.empty() ? std::string() : key});
}

void TForm1::proxyClick()
{
    // The dialog works on a copy, so a cancelled one leaves the session, proxyText_ and
    // proxyProblem_ as they were.
    ProxySetting p = session_->proxy();
    if (!dialogs_.chooseProxy(p))
        return;
    session_->setProxy(p);
    proxyText_ = proxySettingText(p);
    proxyProblem_.clear();
}

void TForm1::clientCertificateClick()
{
    ClientCertificateFiles files = session_->clientCertificate();
    if (!dialogs_.chooseClientCertificate(files))
        return;
    session_->setClientCertificate(files);
}
