#pragma once

// The views the status panel at the top of the screen shows: the two small views either side of a
// camera cut-out, and the expanded panel with the run's status or the recent translations. They
// follow the model and never decide the panel's form or display; only the history view changes
// the model (close, the language list, the target language, the languages offered).

#include "theme/Animation.h"
#include "theme/Symbols.h"
#include "theme/ViewEnvironment.h"
#include "capture/StatusPanelViewModel.h"
#include "platform/core/Concurrency.h"
#include "platform/Translation.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace korvane {

// How a status reads: its text, the text's colour and its icon.
struct StatusPanelStatusLook
{
    enum class Icon { workingDots, warning, checkmark, viewfinder };

    QString text;
    QColor color;
    Icon icon;

    friend bool operator==(const StatusPanelStatusLook&, const StatusPanelStatusLook&) = default;
};
// No status reads as an empty text beside the viewfinder.
StatusPanelStatusLook statusPanelStatusLook(const std::optional<StatusPanelStatus>& status);

// The expanded panel's view as it is on screen now, for the controller's pointer test. It never
// keeps the view alive: it is null before the first expanded view and after its window is gone.
class StatusPanelPointerProbe
{
public:
    QPointer<QWidget> view;
};

// The status's icon in an 18 × 16-pt frame: the working dots, a warning triangle, a green check
// that springs in from 0.4 of its size, or a viewfinder.
class StatusPanelStatusIcon final : public QWidget
{
    Q_OBJECT

public:
    StatusPanelStatusIcon(std::shared_ptr<StatusPanelViewModel> viewModel, ViewEnvironment environment,
                          QWidget* parent = nullptr);
    ~StatusPanelStatusIcon() override;

    QSize sizeHint() const override { return {18, 16}; }
    StatusPanelStatusLook::Icon icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void statusChanged();
    void followClock();

    std::shared_ptr<StatusPanelViewModel> viewModel_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    StatusPanelStatusLook::Icon icon_;
    AnimatedValue appearance_{1}; // the check's scale-and-fade, 0 … 1
};

// One line of status text in the status's colour, cut with "…" at `maxWidth`; a new text
// cross-fades over `fade` seconds (none: at once). Empty and without size while `shown` says so.
class StatusPanelStatusText final : public QWidget
{
    Q_OBJECT

public:
    StatusPanelStatusText(double points, double maxWidth, std::optional<Animation> fade, ViewEnvironment environment,
                          QWidget* parent = nullptr);
    ~StatusPanelStatusText() override;

    void setLook(const QString& text, const QColor& color);
    const QString& text() const { return text_; }
    const QColor& color() const { return color_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font_;
    double maxWidth_;
    std::optional<Animation> fade_;
    ViewEnvironment environment_;
    FrameSubscription frames_;
    QString text_;
    QColor color_;
    QString previousText_;
    QColor previousColor_;
    AnimatedValue progress_{1};
};

// Left of the cut-out: the status icon while a status shows, else nothing at all.
class StatusPanelCompactLeadingView final : public QWidget
{
    Q_OBJECT

public:
    StatusPanelCompactLeadingView(std::shared_ptr<StatusPanelViewModel> viewModel, ViewEnvironment environment,
                                  QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void follow();

    std::shared_ptr<StatusPanelViewModel> viewModel_;
    StatusPanelStatusIcon* icon_;
};

// Right of the cut-out: the status text (12 pt, at most 260 pt wide, cross-fading), else nothing.
class StatusPanelCompactTrailingView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr double maxTextWidth = 260;

    StatusPanelCompactTrailingView(std::shared_ptr<StatusPanelViewModel> viewModel, ViewEnvironment environment,
                                   QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const StatusPanelStatusText& statusText() const { return *text_; }

private:
    void follow();

    std::shared_ptr<StatusPanelViewModel> viewModel_;
    StatusPanelStatusText* text_;
};

// The recent translations: title and close control, the "Translate into" picker, and the language
// list, the record cards or the empty text. Asks the translator for its languages each time it
// comes on screen, and stops asking when it goes.
class StatusPanelHistoryView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr double width = 360;
    static constexpr double languageRowHeight = 23;
    static constexpr double languageListMaxHeight = 230;
    static constexpr double recordHeight = 58;
    static constexpr double recordListMaxHeight = 290;

    // Heights of the two lists for `count` entries.
    static double languageListHeight(qsizetype count);
    static double recordListHeight(qsizetype count);

    // `translator` may be null: then no languages are offered.
    StatusPanelHistoryView(std::shared_ptr<StatusPanelViewModel> viewModel,
                           std::shared_ptr<platform::Translator> translator, QWidget* parent = nullptr);
    ~StatusPanelHistoryView() override;

    enum class ListArea { languages, records, empty };
    ListArea listArea() const;
    // The list's scroll area as shown now; null for the empty text.
    QScrollArea* shownList() const;
    // The buttons, in order: close, picker, then each language row.
    QAbstractButton* closeButton() const { return closeButton_; }
    QAbstractButton* pickerButton() const { return pickerButton_; }
    QList<QAbstractButton*> languageRows() const;
    // The option whose row carries the check mark; none when no row does.
    std::optional<LanguageOption> checkedOption() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildLanguages();
    void rebuildRecords();
    void followState();
    void fetchLanguages();

    std::shared_ptr<StatusPanelViewModel> viewModel_;
    std::shared_ptr<platform::Translator> translator_;
    QAbstractButton* closeButton_ = nullptr;
    QAbstractButton* pickerButton_ = nullptr;
    QScrollArea* languageList_ = nullptr;
    QVBoxLayout* languageRows_ = nullptr;
    QScrollArea* recordList_ = nullptr;
    QVBoxLayout* recordCards_ = nullptr;
    QLabel* emptyText_ = nullptr;
    platform::TaskHandle languagesTask_;
};

// The expanded panel: nothing while idle, the status row (icon and 13-pt text), or the history.
// Its probe view names it in `probe` whenever it is made or shown.
class StatusPanelExpandedView final : public QWidget
{
    Q_OBJECT

public:
    StatusPanelExpandedView(std::shared_ptr<StatusPanelViewModel> viewModel,
                            std::shared_ptr<StatusPanelPointerProbe> probe,
                            std::shared_ptr<platform::Translator> translator, ViewEnvironment environment,
                            QWidget* parent = nullptr);

    QWidget* statusRow() const { return statusRow_; }
    const StatusPanelStatusText& statusText() const { return *statusText_; }
    StatusPanelHistoryView* historyView() const { return historyView_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Names the view now on screen in the probe, when it is made and again at every showing. The
    // probe holds it weakly, so it never keeps the view alive.
    struct StatusPanelProbeView
    {
        std::shared_ptr<StatusPanelPointerProbe> probe;

        void update(QWidget* view) const
        {
            if (probe)
                probe->view = view;
        }
    };

    void follow();

    std::shared_ptr<StatusPanelViewModel> viewModel_;
    StatusPanelProbeView probeView_;
    QWidget* statusRow_;
    StatusPanelStatusText* statusText_;
    StatusPanelHistoryView* historyView_;
};

} // namespace korvane
