/*
 * Translates typed HTTP/1.1-style text into the field list and body of an HTTP/2 request. The head
 * is split into lines first, then each line is parsed into a typed pseudo-header or an ordinary
 * field. Pseudo-headers are derived from the request line, Host and the target, and the typed ones
 * are laid over them at the end. Malformed input stops with an Error, while anything dropped or
 * altered on the way is recorded as a note. No state outlives a call.
 */
#include "protocol/h2_request.h"

#include <algorithm>
#include <array>
#include <optional>

#include "protocol/protocol_messages.h"
#include "transfer/socket_address.h"

namespace msg = protocol_messages;

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string lowerCase(std::string_view s)
{
    std::string out(s);
    // Only ASCII letters change, whatever the locale; other bytes pass through as they are.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One line of the head, without its line end, and its number from 1.
struct Line {
    // Points into the caller's text, so a Line must not outlive it.
    std::string_view text;
    std::size_t number;
};

struct Head {
    std::vector<Line> lines; // the request line first
    std::size_t bytes = 0;   // up to and with the empty line
};

// The lines up to the first empty one; a CR before an LF belongs to the line end.
Head splitHead(std::string_view text)
{
    // For "GET / HTTP/1.1\r\nHost: a\r\n\r\nxy" this gives two lines and bytes = 16 + 9 + 2 = 27,
    // so the body starts at "xy". A text that starts with an empty line gives no lines at all.
    Head head;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        if (line.empty()) {
            head.bytes = pos;
            return head;
        }
        // No empty line is ever stored, so the count plus one is also the line's number in the
        // typed text.
        head.lines.push_back({line, head.lines.size() + 1});
    }
    // Without an empty line the whole text is head and the body is empty.
    head.bytes = text.size();
    return head;
}

// A field as typed: its name (lower case) and where it came from.
struct TypedField {
    std::string name;
    std::string typedName;
    std::string value;
    std::size_t line;
};

Result<TypedField> parseField(const Line& line)
{
    const std::string_view t = line.text;
    // front() needs a line that is not empty, which splitHead guarantees.
    const bool pseudo = t.front() == ':';
    if (t.size() > 1 && pseudo && t[1] == ':')
        return Error{msg::colonInName(line.number, std::string(t.substr(0, t.find_first_of(" \t")))), {}};
    // A pseudo-header's own leading colon is skipped in the search: ":path: /x" splits into
    // ":path" and "/x". A lone ":" has no second colon and is an error.
    const std::size_t colon = t.find(':', pseudo ? 1 : 0);
    if (colon == std::string_view::npos)
        return Error{msg::noColon(line.number, std::string(t)), {}};
    const std::string_view name = t.substr(0, colon);
    // This also catches "Host : a" and an indented continuation line whose text holds a colon,
    // since its name would start with a blank.
    if (std::any_of(name.begin(), name.end(), isBlank))
        return Error{msg::blankInName(line.number, std::string(name)), {}};
    return TypedField{lowerCase(name), std::string(name), std::string(trimBlanks(t.substr(colon + 1))), line.number};
}

struct RequestLine {
    std::string method;
    std::string target;
};

// Method, then the rest without a trailing version.
std::optional<RequestLine> parseRequestLine(std::string_view line)
{
    line = trimBlanks(line);
    if (line.empty())
        return std::nullopt;
    // Without a blank the position is npos, which min turns into the line's length: the method is
    // then the whole line and the target empty.
    const std::size_t blank = std::min(line.find_first_of(" \t"), line.size());
    RequestLine r{std::string(line.substr(0, blank)), {}};
    std::string_view rest = trimBlanks(line.substr(blank));
    // Only the last token can be the version, so blanks inside the target survive: "GET /a b
    // HTTP/1.1" gives "/a b". For "GET HTTP/1.1" the last token is all there is, and the target
    // ends up empty.
    const std::size_t last = rest.find_last_of(" \t");
    const std::string_view lastToken = last == std::string_view::npos ? rest : rest.substr(last + 1);
    if (lastToken.substr(0, 5) == "HTTP/")
        rest = trimBlanks(rest.substr(0, rest.size() - lastToken.size()));
    r.target = std::string(rest);
    return r;
}

// "scheme://authority/path": each part, or nothing for any other target.
struct AbsoluteTarget {
    std::string scheme;
    std::string authority;
    std::string path;
    bool hadUser = false;
};

std::optional<AbsoluteTarget> parseAbsolute(std::string_view target)
{
    // A target with a blank is text typed on purpose: it goes whole as :path.
    const std::size_t sep = target.find("://");
    if (sep == std::string_view::npos || sep == 0 || !isAlpha(target[0]) ||
        target.find_first_of(" \t") != std::string_view::npos)
        return std::nullopt;
    const std::string_view scheme = target.substr(0, sep);
    if (!std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }))
        return std::nullopt;
    AbsoluteTarget a;
    a.scheme = lowerCase(scheme);
    const std::string_view rest = target.substr(sep + 3);
    // The authority ends at the first "/", "?" or "#", or at the end of the target.
    const std::size_t pathStart = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, pathStart);
    // The last "@" is the divider, so a user part that itself contains "@" is removed whole.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
        a.hadUser = true;
    }
    a.authority = std::string(authority);
    const std::string_view path = rest.substr(pathStart);
    a.path = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
    return a;
}

// Fields that belong to one HTTP/1.1 connection and have no place in HTTP/2.
bool isConnectionField(const std::string& name)
{
    // The comparison is exact, so the name has to be in lower case already, as parseField leaves
    // it.
    static constexpr std::array<std::string_view, 5> kNames{"connection", "keep-alive", "proxy-connection",
                                                            "transfer-encoding", "upgrade"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// A TE value that lists "trailers" (parameters and case aside).
bool namesTrailers(std::string_view value)
{
    // Takes one comma-separated item per round. "gzip, Trailers;q=0.5" first yields "gzip", then
    // "Trailers" once the parameter is cut off, and that matches.
    while (!value.empty()) {
        const std::size_t comma = std::min(value.find(','), value.size());
        std::string_view token = value.substr(0, comma);
        token = trimBlanks(token.substr(0, std::min(token.find(';'), token.size())));
        if (lowerCase(token) == "trailers")
            return true;
        // The last item has no comma, so the step past it is limited to what is left.
        value.remove_prefix(std::min(comma + 1, value.size()));
    }
    return false;
}

void setPseudo(std::vector<H2Field>& pseudo, const std::string& name, std::string value)
{
    // Replacing the value in place keeps the order of the list; only a name not yet present goes
    // to the end.
    for (H2Field& f : pseudo)
        if (f.name == name) {
            f.value = std::move(value);
            return;
        }
    pseudo.push_back({name, std::move(value)});
}

const H2Field* findPseudo(const std::vector<H2Field>& pseudo, const std::string& name)
{
    // The result points into the vector and is valid only until the vector next grows.
    for (const H2Field& f : pseudo)
        if (f.name == name)
            return &f;
    return nullptr;
}

} // namespace

Result<H2Request> translateH2Request(std::string_view text, const H2Target& target)
{
    const Head head = splitHead(text);
    const std::optional<RequestLine> requestLine =
        head.lines.empty() ? std::nullopt : parseRequestLine(head.lines.front().text);
    if (!requestLine)
        return Error{msg::kNoRequestLine, {}};

    std::vector<TypedField> typedPseudo;
    std::vector<TypedField> typed;
    for (std::size_t i = 1; i < head.lines.size(); ++i) {
        Result<TypedField> f = parseField(head.lines[i]);
        if (!f)
            return f.error();
        // The name is never empty here: parseField refuses a line without a name, so front() has a
        // character to read.
        if (f->name.front() != ':') {
            typed.push_back(std::move(*f));
            continue;
        }
        // Names are in lower case by now, so ":Path" and ":path" count as the same one.
        for (const TypedField& earlier : typedPseudo)
            if (earlier.name == f->name)
                return Error{msg::pseudoTwice(f->name), {}};
        typedPseudo.push_back(std::move(*f));
    }
    const auto typedPseudoNamed = [&](const char* name) {
        return std::any_of(typedPseudo.begin(), typedPseudo.end(), [&](const TypedField& f) { return f.name == name; });
    };

    H2Request out;
    out.body = std::string(text.substr(head.bytes));
    out.headBytes = head.bytes;

    // The pseudo-headers the request line, Host and the target give.
    const bool connect = requestLine->method == "CONNECT";
    // A CONNECT target is an authority, never an absolute URL, so it is not parsed as one.
    const std::optional<AbsoluteTarget> absolute = connect ? std::nullopt : parseAbsolute(requestLine->target);
    std::vector<H2Field> pseudo{{":method", requestLine->method}};
    const std::string scheme = absolute ? absolute->scheme : target.tls ? "https" : "http";
    if (!connect)
        pseudo.push_back({":scheme", scheme});

    const bool authorityTyped = typedPseudoNamed(":authority");
    std::optional<std::string> authority;
    if (absolute) {
        authority = absolute->authority;
        if (absolute->hadUser)
            out.notes.emplace_back(msg::kUserInfoLeftOut);
    } else if (connect && !requestLine->target.empty()) {
        authority = requestLine->target;
    }
    // Set by the first Host even when the target's authority beat it, so that a later Host is
    // reported as a second one.
    bool hostTaken = false;
    std::vector<H2Field> fields;
    for (const TypedField& f : typed) {
        if (f.name == "host" && !authorityTyped) {
            if (hostTaken) {
                out.notes.push_back(msg::secondHostLeftOut(f.typedName));
            } else if (authority) {
                out.notes.push_back(msg::hostLeftOutForTarget(f.typedName));
            } else {
                authority = f.value;
                out.notes.push_back(msg::hostAsAuthority(f.typedName));
            }
            hostTaken = true;
            continue;
        }
        // With :authority typed, Host runs on through the checks below and is added as an ordinary
        // field.
        if (f.name == "host")
            out.notes.push_back(msg::hostAsField(f.typedName));
        if (isConnectionField(f.name)) {
            out.notes.push_back(msg::leftOutConnectionField(f.typedName));
        } else if (f.name == "te") {
            if (!namesTrailers(f.value)) {
                out.notes.push_back(msg::leftOutTe(f.typedName));
                continue;
            }
            // The note is only for a changed field: "te: trailers" typed exactly so goes out
            // without one.
            if (f.value != "trailers" || f.typedName != "te")
                out.notes.push_back(msg::teAsTrailers(f.typedName));
            fields.push_back({"te", "trailers"});
        } else {
            fields.push_back({f.name, f.value});
        }
    }
    if (!authority && !target.server.empty()) {
        // No absolute target can reach this point, so the scheme follows target.tls: over TLS,
        // port 443 adds nothing and 8443 adds ":8443".
        const std::uint16_t defaultPort = scheme == "https" ? 443 : 80;
        authority = hostHeaderValue(target.server);
        if (target.port != defaultPort)
            *authority += ":" + std::to_string(target.port);
    }
    if (authority)
        pseudo.push_back({":authority", *authority});
    else if (!authorityTyped)
        out.notes.emplace_back(msg::kNoAuthority);
    if (!connect)
        pseudo.push_back({":path", absolute ? absolute->path : requestLine->target});

    // Typed pseudo-headers win over the derived ones, in the derived one's place.
    for (const TypedField& f : typedPseudo) {
        // A typed value equal to the derived one replaces it without a note. The pointer is used
        // up before setPseudo can grow the vector.
        if (const H2Field* derived = findPseudo(pseudo, f.name); derived && derived->value != f.value)
            out.notes.push_back(msg::pseudoAsTyped(f.name, derived->value));
        setPseudo(pseudo, f.name, f.value);
    }
    // Checked after the typed ones are in, so a typed ":path: /x" makes up for a request line
    // without a target. CONNECT may lack a :path, but an empty typed one fails there too.
    if (const H2Field* path = findPseudo(pseudo, ":path"); (path && path->value.empty()) || (!path && !connect))
        return Error{msg::kEmptyPath, {}};

    // HTTP/2 requires the pseudo-headers ahead of the ordinary fields.
    out.fields = std::move(pseudo);
    out.fields.insert(out.fields.end(), std::make_move_iterator(fields.begin()), std::make_move_iterator(fields.end()));
    return out;
}
