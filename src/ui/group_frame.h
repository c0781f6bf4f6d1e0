#pragma once

#include <QGroupBox>

// A group box drawn as the window's design has it: an etched frame whose top
// line runs through the middle of the caption, the caption near the left.
// Children keep their places relative to the box's top left corner.
class GroupFrame final : public QGroupBox {
    Q_OBJECT
public:
    GroupFrame(const QString& title, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
