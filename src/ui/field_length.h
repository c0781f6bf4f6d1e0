#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <limits>

// A single-line box keeps any length: Qt's line edit cuts at 32767 characters
// unless told otherwise, and would drop the rest of a long value without a word.
inline constexpr int kUnlimitedFieldLength = std::numeric_limits<int>::max();

inline void keepAnyLength(QLineEdit* edit)
{
    edit->setMaxLength(kUnlimitedFieldLength);
}

inline void keepAnyLength(QComboBox* box)
{
    if (QLineEdit* edit = box->lineEdit())
        edit->setMaxLength(kUnlimitedFieldLength);
}
