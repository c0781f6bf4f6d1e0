#pragma once

#include <QWidget>

class QToolButton;

// A pair of small arrow buttons, up above down, that move the selected header line.
class SpinButton final : public QWidget {
    Q_OBJECT
public:
    explicit SpinButton(QWidget* parent = nullptr);

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

    // The 9 x 6 arrow pictures: a solid black triangle with a base of 7 pixels on
    // the second row from the bottom and its tip four rows higher.
    static QImage arrowImage(bool pointsUp);

signals:
    void upClick();
    void downClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
};
