#pragma once

#include <string>

// The sentences for a client certificate that cannot be used, as the window
// shows them. A file is named by its path as the user chose it; a passphrase
// never appears in any of them.
namespace client_identity_messages {

// What a file is to the user.
inline constexpr const char* kCertificateFile = "client certificate";
inline constexpr const char* kKeyFile = "private key";

inline std::string cannotRead(const char* what, const std::string& path, const std::string& reason)
{
    return "Cannot read the " + std::string(what) + " " + path + ": " + reason + ".";
}

inline std::string emptyFile(const char* what, const std::string& path)
{
    return "The " + std::string(what) + " file " + path + " is empty.";
}

inline std::string notCertificate(const std::string& path)
{
    return "The client certificate file " + path + " is neither a PEM certificate nor a PKCS#12 file.";
}

inline std::string noCertificateInPem(const std::string& path)
{
    return "The client certificate file " + path + " holds no certificate.";
}

inline std::string noKeyInPem(const std::string& path)
{
    return "The private key file " + path + " holds no PEM private key.";
}

// A certificate without a key beside it, and no key file chosen.
inline std::string keyFileWanted(const std::string& path)
{
    return "The client certificate file " + path + " holds no private key: choose its key file too.";
}

inline std::string keyWithPkcs12(const std::string& path)
{
    return "The client certificate file " + path + " is a PKCS#12 file, which holds its own key: choose no key file.";
}

inline std::string pkcs12Lacks(const std::string& path, const char* what)
{
    return "The PKCS#12 file " + path + " holds no " + what + ".";
}

inline std::string pkcs12Unreadable(const std::string& path, const std::string& reason)
{
    return "The PKCS#12 file " + path + " cannot be opened: " + reason + ".";
}

inline std::string wrongPassphrase(const std::string& path)
{
    return "The passphrase does not open " + path + ".";
}

// OpenSSL could not make the list of the certificates sent after the client's.
inline std::string chainFailed(const std::string& reason)
{
    return "The client certificate's chain cannot be kept: " + reason + ".";
}

inline std::string keyMismatch()
{
    return "The key does not match the certificate.";
}

} // namespace client_identity_messages
