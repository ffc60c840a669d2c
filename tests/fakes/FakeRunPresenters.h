#pragma once

#include "capture/LanguageBarPresenting.h"
#include "capture/LanguageBarViewModel.h"
#include "capture/StatusPanelPresenting.h"
#include "capture/PermissionPresenting.h"
#include "capture/ResultOverlayPresenting.h"
#include "capture/SelectionPresenting.h"
#include "capture/SelectionViewModel.h"
#include "capture/TranslationPanelPresenting.h"
#include "fakes/EventRecorder.h"
#include "platform/Screens.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>

#include <memory>
#include <optional>
#include <utility>

// Presenters of the run's windows that record every call in one trace and hold the models they are
// shown as the real windows do: until they are hidden, then until a later turn of the event loop
// (the fade), unless `releasesAtOnce` says to drop them at once.
namespace korvane::testing {

namespace detail {

template <typename T> void releaseLater(T value)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [kept = std::move(value)] {}, Qt::QueuedConnection);
}

} // namespace detail

class FakeSelectionPresenter final : public SelectionPresenting
{
public:
    FakeSelectionPresenter(EventRecorder& recorder, std::shared_ptr<platform::Screens> screens)
        : recorder_(recorder),
          screens_(std::move(screens))
    {}

    // Every panel opened by the last present().
    QList<std::shared_ptr<SelectionViewModel>> models;
    // The display under the pointer and where: its panel learns the pointer's place as it opens.
    std::optional<std::pair<std::uint32_t, Point>> pointerAt;
    bool releasesAtOnce = false;

    void present(ViewModelFactory makeViewModel) override
    {
        drop();
        QStringList displays;
        for (const platform::Display& display : screens_->displays()) {
            auto model = makeViewModel(display.descriptor());
            if (pointerAt && pointerAt->first == display.id)
                model->setPointerLocation(pointerAt->second);
            models.push_back(std::move(model));
            displays << QString::number(display.id);
        }
        recorder_.record(QStringLiteral("selection.present ") + displays.join(QStringLiteral(", ")));
    }
    void dismiss() override
    {
        recorder_.record(QStringLiteral("selection.dismiss"));
        drop();
    }

    // The model of a display, by its identifier.
    std::shared_ptr<SelectionViewModel> model(std::uint32_t displayID) const
    {
        for (const auto& model : models)
            if (model->screen().displayID == displayID)
                return model;
        return nullptr;
    }

private:
    void drop()
    {
        if (releasesAtOnce)
            models.clear();
        else
            detail::releaseLater(std::exchange(models, {}));
    }

    EventRecorder& recorder_;
    std::shared_ptr<platform::Screens> screens_;
};

// The side panel, the result overlay and the permission window: one model shown at a time.
template <typename Model, typename Interface> class FakeModelPresenter final : public Interface
{
public:
    FakeModelPresenter(EventRecorder& recorder, QString name) : recorder_(recorder), name_(std::move(name)) {}

    std::shared_ptr<Model> shown;
    int shows = 0;

    void show(std::shared_ptr<Model> model) override
    {
        recorder_.record(name_ + QStringLiteral(".show"));
        ++shows;
        detail::releaseLater(std::exchange(shown, std::move(model)));
    }
    void hide() override
    {
        recorder_.record(name_ + QStringLiteral(".hide"));
        detail::releaseLater(std::exchange(shown, nullptr));
    }

private:
    EventRecorder& recorder_;
    QString name_;
};

// The language bar: one model shown at a time, whose downloads run as its view would run them.
class FakeLanguageBarPresenter final : public LanguageBarPresenting
{
public:
    explicit FakeLanguageBarPresenter(EventRecorder& recorder) : recorder_(recorder) {}

    std::shared_ptr<LanguageBarViewModel> shown;
    int shows = 0;

    void show(std::shared_ptr<LanguageBarViewModel> model) override
    {
        recorder_.record(QStringLiteral("bar.show"));
        ++shows;
        detail::releaseLater(std::exchange(shown, std::move(model)));
    }
    void hide() override
    {
        recorder_.record(QStringLiteral("bar.hide"));
        // A hidden bar's download goes with its window.
        if (shown)
            shown->packDownload().close();
        detail::releaseLater(std::exchange(shown, nullptr));
    }

private:
    EventRecorder& recorder_;
};

class FakeStatusPanelPresenter final : public StatusPanelPresenting
{
public:
    explicit FakeStatusPanelPresenter(EventRecorder& recorder) : recorder_(recorder) {}

    std::optional<std::pair<StatusPanelStatus, std::optional<std::uint32_t>>> status;

    void showStatus(StatusPanelStatus shown, std::optional<std::uint32_t> displayID) override
    {
        recorder_.record(QStringLiteral("statusPanel.show %1 on %2")
                             .arg(describe(shown), displayID ? QString::number(*displayID) : QStringLiteral("none")));
        status.emplace(std::move(shown), displayID);
    }
    void clearStatus() override
    {
        recorder_.record(QStringLiteral("statusPanel.clear"));
        status.reset();
    }

    static QString describe(const StatusPanelStatus& status)
    {
        switch (status.kind()) {
        case StatusPanelStatus::Kind::working:
            return QStringLiteral("working(%1)").arg(status.text());
        case StatusPanelStatus::Kind::error:
            return QStringLiteral("error(%1)").arg(status.text());
        case StatusPanelStatus::Kind::selecting:
            return QStringLiteral("selecting");
        case StatusPanelStatus::Kind::pickingWindow:
            return QStringLiteral("pickingWindow");
        case StatusPanelStatus::Kind::done:
            return QStringLiteral("done");
        }
        return {};
    }

private:
    EventRecorder& recorder_;
};

} // namespace korvane::testing
