#pragma once

// The pieces of the onboarding pages below the headline: the status chip, the card the boxes sit on,
// the key caps, the language page's choices and the done page's details.

#include "windows/OnboardingViewModel.h"
#include "platform/core/Concurrency.h"
#include "reading/LanguageOption.h"
#include "theme/Animation.h"
#include "theme/ViewEnvironment.h"

#include <QAbstractButton>
#include <QColor>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace korvane {

class KorvaneButton;
class SwitchButton;

// A rounded box of white at 0.04 with a faint border, the background of the guide's boxes.
class OnboardingCard final : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small pill: a dot and a text in one colour on that colour at 0.12. A pulsing dot breathes
// between full and 0.35 opacity, unless the desktop asks for less motion.
class StatusChip final : public QWidget
{
    Q_OBJECT

public:
    StatusChip(const QString& text, const QColor& color, bool pulsing, ViewEnvironment environment,
               QWidget* parent = nullptr);
    ~StatusChip() override;

    QSize sizeHint() const override;
    QString text() const;
    const QColor& color() const { return color_; }
    bool isPulsing() const;
    // The dot's opacity now.
    double dotOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followClock();

    QColor color_;
    bool pulsing_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    QLabel* label_;
    double shownAt_ = 0;
};

// A key cap: its text on a small rounded key, at least 28 × 24 pt, wider for a longer text.
class KeyCap final : public QWidget
{
    Q_OBJECT

public:
    explicit KeyCap(const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// "Ready" with a filled check, in the success colour. It comes and goes by growing from nothing to
// its size about its centre, fading in as it grows, on a spring.
class ReadyBadge final : public QWidget
{
    Q_OBJECT

public:
    explicit ReadyBadge(ViewEnvironment environment, QWidget* parent = nullptr);
    ~ReadyBadge() override;

    // Springs in or out, or jumps there when `animated` is false; hidden once it has gone.
    void setShown(bool shown, bool animated);
    // Its scale and opacity now: 1 shown, 0 gone (a spring overshoots a little on the way).
    double presence() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onFrame();

    ViewEnvironment environment_;
    FrameSubscription frames_;
    AnimatedValue presence_;
    bool moving_ = false;
};

// One target language of the language page's grid; checked while it is the target.
class LanguageChip final : public QAbstractButton
{
    Q_OBJECT

public:
    // `note` names the sources when only some languages the user reads reach it: "from Spanish only".
    LanguageChip(const QString& title, QString id, QString note = {}, QWidget* parent = nullptr);
    const QString& id() const { return id_; }
    const QString& note() const { return note_; }
    QSize sizeHint() const override;

    // Where its parts are drawn at its present size: the check mark (empty unless checked) before
    // the name, and the note under them (empty without one).
    struct Parts
    {
        QRectF checkMark;
        QRectF name;
        QRectF note;
    };
    Parts parts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString id_;
    QString note_;
};

// The language page: the favourite languages as chips and every other one under "More…", then the
// optional download of a pack from a chosen source into the target. Loads the languages each time it
// is shown; the model runs the download it asks for.
class LanguageChoices final : public QWidget
{
    Q_OBJECT

public:
    LanguageChoices(OnboardingViewModel* viewModel, QStringList favourites, ViewEnvironment environment,
                    QWidget* parent = nullptr);
    ~LanguageChoices() override;

    // The options shown as chips: the favourites among the options, with the target in the last
    // chip's place when it is not one of them (the only chip when no favourite is there).
    static QList<LanguageOption> chips(const QList<LanguageOption>& options, const platform::Language& target,
                                       const QStringList& favourites);
    // The favourite codes, then the language of `locale` when it is not one of them.
    static QStringList withLocaleLanguage(QStringList favourites, const QLocale& locale = QLocale());
    // An option's label on a chip and in the source picker: its language's name in `locale`,
    // capitalised, with the region or script when another option shares its language code.
    static QString title(const LanguageOption& option, const QList<LanguageOption>& options,
                         const QLocale& locale = QLocale());

    QList<LanguageChip*> chipButtons() const;
    QToolButton* moreButton() const { return more_; }
    QComboBox* sourcePicker() const { return source_; }
    KorvaneButton* downloadButton() const { return download_; }
    ReadyBadge* readyLabel() const { return ready_; }
    QWidget* spinner() const { return spinner_; }
    QLabel* statusLine() const { return status_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildChips();
    void rebuildSources();
    // Rebuilds the chips, the menu and the picker on the next turn of the event loop.
    void scheduleRebuild();
    void showModel();

    QPointer<OnboardingViewModel> viewModel_;
    QStringList favourites_;
    bool rebuildPending_ = false;
    ViewEnvironment environment_;
    QGridLayout* grid_;
    QList<LanguageChip*> chips_;
    QToolButton* more_;
    QMenu* moreMenu_;
    QComboBox* source_;
    QLabel* into_;
    ReadyBadge* ready_;
    QWidget* spinner_;
    KorvaneButton* download_;
    QLabel* status_;
    platform::TaskHandle loading_;
};

// The done page: the shortcuts to remember as key caps, and the switch that opens Korvane at login.
class DoneDetails final : public QWidget
{
    Q_OBJECT

public:
    DoneDetails(OnboardingViewModel* viewModel, ViewEnvironment environment, QWidget* parent = nullptr);

    QList<KeyCap*> keyCaps() const;
    SwitchButton* loginSwitch() const { return switch_; }
    QLabel* caption() const { return caption_; }

private:
    void showModel();

    QPointer<OnboardingViewModel> viewModel_;
    SwitchButton* switch_;
    QLabel* caption_;
};

} // namespace korvane
