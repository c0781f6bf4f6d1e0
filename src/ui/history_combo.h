#pragma once

#include <string>
#include <vector>

class QComboBox;

// The drop-down list of a combo box as 8-bit texts.
std::vector<std::string> comboItems(const QComboBox* box);
void setComboItems(QComboBox* box, const std::vector<std::string>& items);

// The box's text goes to the top of its drop-down list (at most limit entries)
// and becomes the selected entry. The text stays as it is and the box raises
// no change event.
void addToHistory(QComboBox* box, int limit);
