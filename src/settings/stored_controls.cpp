/*
 * Spreads the contents of combo boxes and multi-line boxes over several INI keys built from one
 * base key, and puts them together again. A save and its load must therefore use the same section
 * and key. A memo stores its own line count, while the caller of loadCombo has to say how many
 * entries to look for.
 */
#include "settings/stored_controls.h"

#include "core/text.h"
#include "settings/ini_file.h"

void saveCombo(IniFile& ini, std::string_view section, const std::string& key, const ComboValue& box)
{
    ini.writeString(section, key, box.text);
    for (std::size_t i = 0; i < box.items.size(); ++i)
        ini.writeString(section, key + decimal(static_cast<std::int64_t>(i)), box.items[i]);
}

ComboValue loadCombo(const IniFile& ini, int count, std::string_view section, const std::string& key)
{
    ComboValue box;
    for (int i = 0; i < count; ++i) {
        std::string entry = ini.readString(section, key + decimal(i), {});
        if (!entry.empty())
            box.items.push_back(std::move(entry));
    }
    box.text = ini.readString(section, key, {});
    return box;
}

void saveMemo(IniFile& ini, std::string_view section, const std::string& key, std::string_view text)
{
    const std::vector<std::string> lines = splitLines(text);
    ini.writeInteger(section, key + "Length", static_cast<std::int64_t>(text.size()));
    ini.writeInteger(section, key + "Lines", static_cast<std::int64_t>(lines.size()));
    for (std::size_t n = 0; n < lines.size(); ++n)
        ini.writeString(section, key + "Line" + decimal(static_cast<std::int64_t>(n)), lines[n]);
}

std::string loadMemo(const IniFile& ini, std::string_view section, const std::string& key)
{
    const std::int32_t lineCount = ini.readInteger(section, key + "Lines", 0);
    const std::int32_t length = ini.readInteger(section, key + "Length", -1);
    // With no Length stored, length is -1 and this value means nothing, so each use of cut first
    // tests that length is 0 or more.
    const auto cut = static_cast<std::size_t>(length);
    std::string text;
    int missing = 0;
    for (std::int32_t n = 0; n < lineCount; ++n) {
        // Lines past the cut would be removed again.
        if (length >= 0 && text.size() >= cut)
            break;
        const auto line = ini.value(section, key + "Line" + decimal(n));
        if (line) {
            text += *line;
        } else if (++missing > kMaxMissingMemoLines) {
            break;
        }
        text += "\r\n";
    }
    // The loop ends every line with CR LF, the last one too: "ab\r\ncd" is stored with Length 6,
    // grows to 8 characters here, and the cut takes the extra break off.
    if (length >= 0 && cut < text.size())
        text.resize(cut);
    return normalizeBreaks(text);
}
