#pragma once

#include "theme/Animation.h"
#include "theme/ViewEnvironment.h"

#include <QAbstractButton>

namespace korvane {

// An on/off switch: a capsule with a round knob, filled with the accent while on. A click flips it
// and emits clicked(bool); setChecked() moves it without clicked, so a view acts on clicked() and
// sets the switch back from its model afterwards (its signals blocked or not). Space toggles it
// when it has the focus.
class SwitchButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int trackWidth = 36;
    static constexpr int trackHeight = 20;

    explicit SwitchButton(ViewEnvironment environment, QWidget* parent = nullptr);
    ~SwitchButton() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void followCheckState();

    ViewEnvironment environment_;
    FrameSubscription frames_;
    AnimatedValue position_; // 0 off … 1 on
};

} // namespace korvane
