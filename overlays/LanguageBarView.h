#pragma once

#include "theme/Animation.h"
#include "theme/ViewEnvironment.h"
#include "platform/Translation.h"

#include <QMenu>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>

namespace korvane {

class LanguageBarViewModel;

// The language bar's content: one dark capsule in a row, "<source> → <target>", where the target is
// a menu of the other targets, those whose pack is installed under one title and those to download
// under another. While the bar works the menu is closed to picks and three dots show, and while a
// pack is installed the label names the target it is for in place of the current one; a failed
// download leaves a warning sign whose tooltip holds the text. The bar grows into place with a
// spring as it first shows.
class LanguageBarView final : public QWidget
{
    Q_OBJECT

public:
    // `opaque`: the window cannot be translucent; the capsule is drawn opaque and shows at once,
    // and the owner shapes the window to shapeRegion().
    LanguageBarView(std::shared_ptr<LanguageBarViewModel> viewModel, ViewEnvironment environment, bool opaque,
                    QWidget* parent = nullptr);
    ~LanguageBarView() override;

    // Where each piece of the row goes, in the view's points.
    struct Layout
    {
        QSize size; // the whole bar, whole points
        QRectF source;
        QRectF arrow;
        QRectF menuLabel; // the target's name and the menu's chevron: where a click opens the menu
        std::optional<QRectF> dots;
        std::optional<QRectF> warning;
    };
    static Layout layout(const QString& sourceName, const QString& targetName, bool isWorking, bool hasError);
    static Layout layout(const LanguageBarViewModel& viewModel);
    // What the menu's label says: the target's name, or while a pack is being installed, that it is
    // downloading and for which target.
    static QString menuLabelText(const LanguageBarViewModel& viewModel);
    // The bar's size for `viewModel` as it is now: what its window measures.
    static QSize fittingSize(const LanguageBarViewModel& viewModel);

    QSize sizeHint() const override;
    // The capsule: what an opaque window shows.
    QRegion shapeRegion() const;

    // The target menu, built anew each time it opens. Null until it first opens.
    QMenu* menu() const { return menu_; }
    // Opens the target menu under its label, as a click on the label does; nothing while working.
    // Asked before there is any choice, it opens when they arrive. An open menu follows the choices.
    void openMenu();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow(bool animated);
    void fillMenu();
    void followChoices();
    void onFrame();
    bool needsFrames(double now) const;

    std::shared_ptr<LanguageBarViewModel> viewModel_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    bool opaque_;
    QPointer<QMenu> menu_;
    bool menuAwaitsChoices_ = false;
    bool appearStarted_ = false;
    AnimatedValue appeared_{0};
    AnimatedValue dotsPresence_{0};
    AnimatedValue menuEnabled_{1};
    // Where the dots were last laid out, so they can fade out in place.
    QRectF dotsRect_;
};

} // namespace korvane
