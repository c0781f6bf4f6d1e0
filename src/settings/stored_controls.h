#pragma once

#include <string>
#include <string_view>
#include <vector>

class IniFile;

// A combo box as stored: its text and its drop-down list.
struct ComboValue {
    std::string text;
    std::vector<std::string> items;

    bool operator==(const ComboValue&) const = default;
};

// The text under key, each list entry under key + its index from 0.
void saveCombo(IniFile& ini, std::string_view section, const std::string& key, const ComboValue& box);
// Looks at the indices 0 to count - 1; empty entries are skipped, entries after a gap still come.
ComboValue loadCombo(const IniFile& ini, int count, std::string_view section, const std::string& key);

// A multi-line box (text with CR LF breaks) as key + "Length", key + "Lines"
// and key + "Line" + n for each line.
void saveMemo(IniFile& ini, std::string_view section, const std::string& key, std::string_view text);
// The text back: every line followed by CR LF, then cut to Length characters
// when Length is 0 or more. Lone CR or LF left by the cut become CR LF, as the
// box would hold them.
std::string loadMemo(const IniFile& ini, std::string_view section, const std::string& key);

// A line key missing from the file stands for an empty line; past this many
// missing lines in one box the reading stops, so a hand-made Lines value cannot
// make the box grow without bound. Files the program writes miss none.
inline constexpr int kMaxMissingMemoLines = 100000;
