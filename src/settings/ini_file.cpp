/*
 * Turns settings text into an ordered list of sections and that list back into text. Each section
 * keeps its entries in order beside a hash index from the folded key to a position among them, so
 * keys are looked up by hash while sections are searched one after another. Lookups go through
 * find, which adds nothing; writes and parsing go through obtain and put, which add what is
 * absent. Changes stay in memory until updateFile passes the whole text on for writing.
 */
#include "settings/ini_file.h"

#include <algorithm>

#include "core/file_io.h"
#include "core/text.h"
#include "settings/whole_file.h"

namespace {

// Folds only A to Z, by plain arithmetic, so the result does not depend on the locale and the
// bytes of UTF-8 names pass through unchanged.
std::string folded(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Folding keeps the length, so names of different sizes are told apart without making the two
// folded copies.
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && folded(a) == folded(b);
}

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path))
{
    // No file, a folder or an unreadable file: empty, as documented.
    if (const Result<std::string> bytes = readWholeFile(path_))
        setText(*bytes);
}

std::vector<std::string> IniFile::sections() const
{
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_)
        names.push_back(s.name);
    return names;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> names;
    if (const Section* s = find(section))
        for (const auto& [key, value] : s->entries)
            names.push_back(key);
    return names;
}

void IniFile::eraseSection(std::string_view section)
{
    std::erase_if(sections_, [&](const Section& s) { return sameName(s.name, section); });
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const Section* s = find(section);
    if (s == nullptr)
        return std::nullopt;
    const auto it = s->index.find(folded(key));
    if (it == s->index.end())
        return std::nullopt;
    // The index holds a position, not a pointer, so it stays right when entries grows and
    // reallocates. Entries are not removed one by one, which would shift the positions.
    return s->entries[it->second].second;
}

std::string IniFile::readString(std::string_view section, std::string_view key, const std::string& fallback) const
{
    auto v = value(section, key);
    return v ? std::move(*v) : fallback;
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key, std::int32_t fallback) const
{
    const auto v = value(section, key);
    if (!v)
        return fallback;
    return parseWholeNumber(*v).value_or(fallback);
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    // Without a line break find_first_of gives npos, and substr then keeps the whole value. The
    // true lets a write replace a stored value, unlike the parsing in setText.
    put(obtain(section), key, std::string(value.substr(0, value.find_first_of("\r\n"))), true);
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int64_t value)
{
    writeString(section, key, decimal(value));
}

std::string IniFile::text() const
{
    std::string out;
    for (const Section& s : sections_) {
        out += '[';
        out += s.name;
        out += "]\r\n";
        for (const auto& [key, value] : s.entries) {
            out += key;
            out += '=';
            out += value;
            out += "\r\n";
        }
    }
    return out;
}

void IniFile::setText(std::string_view text)
{
    sections_.clear();
    // Points into sections_, which may reallocate when obtain adds a section; it is set anew from
    // that same call, so it does not dangle.
    Section* current = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The min turns npos into the text's size, so a last line without a line end is read too.
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size()) {
            // CR LF, lone CR and lone LF each end one line.
            if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
                ++pos;
            ++pos;
        }
        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.find(']');
            // "[Window]x" has its bracket at 7, so 6 characters from position 1 give "Window";
            // without a closing bracket the rest of the line is the name. A section that appears
            // twice continues the first one.
            current = &obtain(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            continue;
        }
        const std::size_t eq = line.find('=');
        // Lines outside any section and lines without "=" (blank lines, notes) carry no setting.
        if (current == nullptr || eq == std::string_view::npos)
            continue;
        // Splits at the first "=", so "Proxy=a=b" gives the key "Proxy" and the value "a=b".
        put(*current, line.substr(0, eq), std::string(line.substr(eq + 1)), false);
    }
}

Result<void> IniFile::updateFile() const
{
    return replaceWholeFile(path_, text());
}

std::size_t IniFile::indexOf(std::string_view section) const
{
    const auto it =
        std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) { return sameName(s.name, section); });
    return static_cast<std::size_t>(it - sections_.begin());
}

const IniFile::Section* IniFile::find(std::string_view section) const
{
    const std::size_t i = indexOf(section);
    return i < sections_.size() ? &sections_[i] : nullptr;
}

IniFile::Section& IniFile::obtain(std::string_view section)
{
    const std::size_t i = indexOf(section);
    if (i < sections_.size())
        return sections_[i];
    // Adding a section can move the others, so a reference from obtain holds only until the next
    // section is added or erased.
    sections_.push_back(Section{std::string(section), {}, {}});
    return sections_.back();
}

void IniFile::put(Section& s, std::string_view key, std::string value, bool replace)
{
    // The size is taken before the append, so it is the position the new entry will get: 0 for the
    // first key, 1 for the second. For a known key try_emplace changes nothing and returns the old
    // position; a replaced value therefore keeps its place and the key's first spelling.
    const auto [it, added] = s.index.try_emplace(folded(key), s.entries.size());
    if (added)
        s.entries.emplace_back(std::string(key), std::move(value));
    else if (replace)
        s.entries[it->second].second = std::move(value);
    // A key repeated in a file read keeps its first value, as lookups would find.
}
