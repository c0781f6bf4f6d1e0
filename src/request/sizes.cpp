/*
 * Words the size label and derives the Content-Length settings from byte counts that the caller
 * has measured.
 */
#include "request/sizes.h"

#include "core/text.h"

std::string sizeCaption(std::int64_t textLength, std::int64_t fileLength, bool use, bool useFile)
{
    if (use && useFile)
        return "Size: " + decimal(textLength + fileLength) + "B (File: " + decimal(fileLength) + "B)";
    return "Size: " + decimal(textLength) + "B";
}

ContentLengthSetting contentLengthSetting(bool useFile, std::int64_t fileLength, std::int64_t typedLength)
{
    ContentLengthSetting s;
    s.length = useFile ? fileLength : typedLength;
    // A length of 0 switches both the line and the tick off.
    s.include = s.length > 0 ? 1 : 0;
    s.use = s.length > 0;
    return s;
}
