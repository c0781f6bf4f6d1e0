#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

// The window's area below the menu bar. Its controls stand at their design
// places; it is never smaller than the design size, and as it grows the
// controls given to follow() move with its right edge or stretch with it.
class ClientArea final : public QWidget {
public:
    static constexpr QSize kDesignSize{1024, 720};

    // How a control follows the area's growth beyond the design size.
    enum Follow {
        MoveRight = 1, // keeps its distance to the right edge
        Stretch = 2,   // grows in width and height by the area's growth
    };

    explicit ClientArea(QWidget* parent);

    // From now on w (a control in the area, at its design place) follows.
    void follow(QWidget* w, Follow how);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Rule {
        QPointer<QWidget> widget;
        QRect design;
        Follow how;
    };
    void arrange();
    std::vector<Rule> rules_;
};
