#pragma once

#include <span>
#include <string>

#include "core/header_line.h"

// What Prepare reads from the window.
struct RequestInputs {
    std::string method;
    std::string file;
    std::string params;
    bool useParams = false;
    std::string http;
    std::span<const Hee> headers; // the records in use, in table order
    std::string content;          // text of the content box
    bool use = false;
    bool useFile = false;
};

// "?" + params when the params are used, else nothing.
std::string requestQuery(const RequestInputs& in);

// method SP file query SP version, without its line break. Nothing is trimmed,
// checked or escaped.
std::string requestLine(const RequestInputs& in);

// The request box's text after Prepare: the request line, one "Name: Value"
// line per included record, an empty line, then the typed content when it is
// used and not replaced by the file. Every line break is CR LF.
std::string requestText(const RequestInputs& in);
