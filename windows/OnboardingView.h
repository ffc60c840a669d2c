#pragma once

#include "windows/OnboardingViewModel.h"
#include "platform/core/Concurrency.h"
#include "theme/Animation.h"
#include "theme/ViewEnvironment.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QVBoxLayout;

namespace korvane {

class KorvaneButton;
class LineSpacedLabel;
class OnboardingDemoView;
class PageSnapshot;

// The five page dots of the guide's footer: the current page wide in the accent, the pages before
// it in the light accent, the pages after it faint. One accessible element, named by the step.
class OnboardingPageDots final : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingPageDots(QWidget* parent = nullptr);
    void setPage(OnboardingViewModel::Page page, const QString& stepLabel);
    QSize sizeHint() const override;
    // Each dot's rectangle, in page order.
    QList<QRectF> dotRects() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingViewModel::Page page_ = OnboardingViewModel::Page::welcome;
};

// The content of the onboarding window, 600 × 500 pt: a picture, the page's headline and text, its
// own content, and a footer with the page dots and up to three buttons (Return presses the primary
// one, Esc the secondary one). While the permission page shows, it reads the access once a second.
class OnboardingView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int width = 600;
    static constexpr int height = 500;
    // The picture's height on each page.
    static int demoHeight(OnboardingViewModel::Page page);

    // `clock` times the access polling.
    OnboardingView(OnboardingViewModel* viewModel, ViewEnvironment environment, std::shared_ptr<platform::Clock> clock,
                   QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingDemoView* demo() const { return demo_; }
    QLabel* titleLabel() const { return title_; }
    LineSpacedLabel* bodyLabel() const { return body_; }
    QWidget* content() const { return content_; }
    OnboardingPageDots* dots() const { return dots_; }
    KorvaneButton* backButton() const { return back_; }
    KorvaneButton* secondaryButton() const { return secondary_; }
    KorvaneButton* primaryButton() const { return primary_; }
    // How much of the page as it was before the access changed still shows over the new one: it
    // fades on a spring; 0 when nothing fades.
    double formerPageOpacity() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What decides the page content: a new key builds it anew.
    struct ContentKey
    {
        OnboardingViewModel::Page page;
        bool hasHint;
        bool hasAccess;
        friend bool operator==(const ContentKey&, const ContentKey&) = default;
    };

    void showModel();
    void rebuildContent();
    void fitHeight();
    QWidget* makeContent();
    void restartPolling();
    // Crossfades everything below the picture from how it looks now to the model's new state.
    void fadeFromCurrentPage();
    void onFrame();

    QPointer<OnboardingViewModel> viewModel_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    std::shared_ptr<platform::Clock> clock_;
    OnboardingDemoView* demo_;
    QWidget* textColumn_;
    QVBoxLayout* textLayout_;
    QGraphicsOpacityEffect* fade_ = nullptr; // during a page change only
    QLabel* title_;
    LineSpacedLabel* body_;
    QWidget* content_ = nullptr;
    std::optional<ContentKey> contentKey_;
    OnboardingPageDots* dots_;
    KorvaneButton* back_;
    KorvaneButton* secondary_;
    KorvaneButton* primary_;
    OnboardingViewModel::Page shownPage_;
    bool shownAccess_;
    AnimatedValue pageIn_{1};
    PageSnapshot* formerPage_;
    AnimatedValue accessIn_{1};
    AnimatedValue demoHeight_;
    platform::TaskHandle polling_;
    bool fitting_ = false;
};

} // namespace korvane
