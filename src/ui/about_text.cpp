#include "ui/about_text.h"

#include <QtGlobal>

#ifndef BRACKENFOLD_VERSION
#define BRACKENFOLD_VERSION "0"
#endif

const char* programVersion()
{
    return BRACKENFOLD_VERSION;
}

std::string aboutText(const std::string& settingsPath, const std::string& tlsVersion)
{
    // The libraries as loaded at run time, which may be newer than the ones built against.
    return std::string("Brackenfold ") + programVersion() +
           "\nA tool for speaking HTTP by hand.\n\n"
           "Licence: MIT\n"
           "Qt: " +
           qVersion() + "\nOpenSSL: " + tlsVersion + "\n\nSettings file:\n" + settingsPath +
           "\n\nThe project lives in the Brackenfold developers' source repository; an installed copy "
           "keeps the licence's full text in /usr/share/doc/brackenfold/copyright.";
}
