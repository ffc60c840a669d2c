/*
 * Drives the panel through one run and works out where its window goes. Content starts as a
 * progress label and is replaced by translations or by a message, whose button is marked as
 * working until finishMessageAction or new blocks end that state. Each change to a displayed value
 * goes through its setter, which pairs the field with its signal. Copy confirmations run as
 * coroutines that outlive the call starting them, tied to the model by a counter and a stop token.
 * panelFrame both returns the window rectangle and publishes the arrow's edge and offset, so the
 * arrow matches the last height asked for.
 */
#include "capture/TranslationPanelViewModel.h"

#include "capture/ObservedField.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

// Clears the confirmation after `duration` unless a later copy has taken it over (or it was
// cleared meanwhile), and only while the model still exists.
QCoro::Task<void> clearCopiedLater(QPointer<TranslationPanelViewModel> model, std::shared_ptr<platform::Clock> clock,
                                   platform::Duration duration, quint64 token, std::stop_token stop)
{
    // Everything needed after this suspension is a by-value parameter, so it lives in the
    // coroutine's frame: the clock stays alive through its shared pointer, while the model is only
    // watched.
    co_await clock->sleep(duration, stop);
    // Both tests count: a QPointer turns null only in QObject's destructor, so while the model's
    // own destructor runs it still points at the model, and only the stop request tells.
    if (!model || stop.stop_requested())
        co_return;
    // With copies at 0 s and 1 s shown for 2 s each, the first timer wakes at 2 s holding token 1,
    // finds 2 and leaves the badge; the second clears it at 3 s.
    if (model->copiedToken() == token && model->showsCopied())
        model->setShowsCopied(false);
}

// The panel's or the selection's span along one axis, so the arrow is centred by the same
// arithmetic on vertical and horizontal edges.
struct Extent
{
    double min;
    double max;
    double mid() const { return (min + max) / 2; }
};

} // namespace

TranslationPanelViewModel::TranslationPanelViewModel(SelectionResult selection, QString progressLabel,
                                                     std::function<void()> onClose,
                                                     std::shared_ptr<platform::Clock> clock, QObject* parent)
    : QObject(parent),
      selection_(std::move(selection)),
      onClose_(std::move(onClose)),
      clock_(std::move(clock)),
      content_(Content::progress(std::move(progressLabel))),
      closeButtonLabel_(u"Close"_s)
{}

TranslationPanelViewModel::~TranslationPanelViewModel()
{
    // Destroying a stop_source does not request a stop, so waiting timers have to be told here,
    // before the members go.
    lifetime_.request_stop();
}

void TranslationPanelViewModel::setContent(Content value)
{
    assignObserved(*this, content_, std::move(value), &TranslationPanelViewModel::contentChanged);
}

void TranslationPanelViewModel::setMessageAction(std::optional<MessageAction> value)
{
    assignObserved(*this, messageAction_, std::move(value), &TranslationPanelViewModel::messageActionChanged);
}

void TranslationPanelViewModel::setShowsCopied(bool value)
{
    assignObserved(*this, showsCopied_, value, &TranslationPanelViewModel::showsCopiedChanged);
}

void TranslationPanelViewModel::setArrowEdge(std::optional<Geometry::ArrowEdge> value)
{
    assignObserved(*this, arrowEdge_, value, &TranslationPanelViewModel::arrowEdgeChanged);
}

void TranslationPanelViewModel::setArrowOffset(double value)
{
    assignObserved(*this, arrowOffset_, value, &TranslationPanelViewModel::arrowOffsetChanged);
}

void TranslationPanelViewModel::pressMessageAction()
{
    // A second press while the first is still working is dropped, so the action is not started
    // twice.
    if (!messageAction_ || messageAction_->isWorking)
        return;
    MessageAction working = *messageAction_;
    working.isWorking = true;
    // Marked as working before the action runs: an action that calls finishMessageAction straight
    // away would otherwise have its finished state overwritten.
    setMessageAction(working);
    // The action may replace this panel; it runs from a copy.
    if (const std::function<void()> action = onMessageAction_)
        action();
}

void TranslationPanelViewModel::pressClose()
{
    // The copy keeps the callable alive if closing destroys this model, and onClose_ with it,
    // during the call.
    if (const std::function<void()> close = onClose_)
        close();
}

void TranslationPanelViewModel::showBlocks(const QList<TranslatedBlock>& blocks)
{
    setMessageAction(std::nullopt);
    onMessageAction_ = nullptr;
    if (blocks.isEmpty()) {
        setContent(Content::message(u"No text found"_s, u"Korvane could not read any text in the selected area."_s));
        return;
    }
    const auto shown = [](const QString& text) {
        if (text.size() <= longestShownText)
            return text;
        // Not between the two halves of a surrogate pair.
        qsizetype end = longestShownText - 1;
        // Position `end` is the first unit dropped; if it is a low surrogate, its high half would
        // be the last one kept, so the cut moves back by one. A text of 10,001 units becomes 9,999
        // and the ellipsis, or 9,998 and the ellipsis at such a pair.
        if (text[end].isLowSurrogate())
            --end;
        return text.left(end) + u'…';
    };
    QList<Item> items;
    items.reserve(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const TranslatedBlock& block = blocks[i];
        items.append(Item{static_cast<int>(i), shown(block.text),
                          block.wasTranslated ? std::optional(shown(block.block.text)) : std::nullopt});
    }
    setContent(Content::items(std::move(items)));
}

void TranslationPanelViewModel::finishMessageAction(const QString& detail)
{
    const auto* message = content_.as<Content::Message>();
    // A late finish is ignored once showBlocks has removed the button or the content is no longer
    // a message.
    if (!messageAction_ || !message)
        return;
    MessageAction finished = *messageAction_;
    finished.isWorking = false;
    // Copied before the setters run, because `message` points into content_, which a handler of
    // the first signal may replace.
    const QString title = message->title;
    setMessageAction(finished);
    setContent(Content::message(title, detail));
}

void TranslationPanelViewModel::showCopied(platform::Duration duration)
{
    const quint64 token = ++copiedToken_;
    setShowsCopied(true);
    clearCopiedLater(this, clock_, duration, token, lifetime_.get_token());
}

Rect TranslationPanelViewModel::panelFrame(double fittingHeight)
{
    const Rect& selected = selection_.rectInScreenPoints;
    const Rect& display = selection_.screen.frame;
    // NaN is handled apart because std::min would return it and every later comparison would be
    // false.
    const double height = std::isnan(fittingHeight) ? maxHeight_ : std::min(fittingHeight, maxHeight_);

    // Each candidate is tested on one axis only: a panel beside the selection that runs off the
    // display's top or bottom is pulled back by the clamp below.
    const auto fitsAcross = [&](double x) { return display.minX() <= x && x + width_ <= display.maxX(); };
    const auto fitsUpright = [&](double y) { return display.minY() <= y && y + height <= display.maxY(); };
    // Y grows upward here, so subtracting the height from the selection's maxY lines up the tops
    // of panel and selection.
    const Point right{selected.maxX() + selectionGap, selected.maxY() - height};
    const Point left{selected.minX() - selectionGap - width_, selected.maxY() - height};
    const Point below{selected.minX(), selected.minY() - selectionGap - height};
    const Point above{selected.minX(), selected.maxY() + selectionGap};
    const Point origin = fitsAcross(right.x) ? right
        : fitsAcross(left.x)                 ? left
        : fitsUpright(below.y)               ? below
        : fitsUpright(above.y)               ? above
                                             : right; // nothing fits: the clamp decides

    // The clamp can push the body over the selection or to another side of it, so the arrow's edge
    // is derived below from the final position, not from the candidate chosen.
    const Rect body = Geometry::clamp(Rect(origin, Size{width_, height}), display);

    // Half a point of slack, so a panel that lies exactly against the selection still counts as clear of it.
    constexpr double slack = 0.5;
    std::optional<Geometry::ArrowEdge> edge;
    Rect window = body;
    if (body.minX() >= selected.maxX() - slack) {
        edge = Geometry::ArrowEdge::left;
        // The window grows towards the selection and the body stays put. With a selection ending
        // at x = 500, the body starts at 512 and the window at 504, leaving 4 points before the
        // selection.
        window = Rect(body.minX() - arrowDepth_, body.minY(), body.width() + arrowDepth_, body.height());
    } else if (body.maxX() <= selected.minX() + slack) {
        edge = Geometry::ArrowEdge::right;
        window = Rect(body.minX(), body.minY(), body.width() + arrowDepth_, body.height());
    } else if (body.maxY() <= selected.minY() + slack) {
        edge = Geometry::ArrowEdge::top;
        window = Rect(body.minX(), body.minY(), body.width(), body.height() + arrowDepth_);
    } else if (body.minY() >= selected.maxY() - slack) {
        edge = Geometry::ArrowEdge::bottom;
        window = Rect(body.minX(), body.minY() - arrowDepth_, body.width(), body.height() + arrowDepth_);
    }

    double offset = 0;
    if (edge) {
        const bool alongY = *edge == Geometry::ArrowEdge::left || *edge == Geometry::ArrowEdge::right;
        const Extent panel = alongY ? Extent{body.minY(), body.maxY()} : Extent{body.minX(), body.maxX()};
        const Extent chosen =
            alongY ? Extent{selected.minY(), selected.maxY()} : Extent{selected.minX(), selected.maxX()};
        // The arrow's base stays clear of the rounded corners.
        const double inset = cornerRadius_ + arrowHalfWidth_;
        // The middle is kept when the panel is no longer than two insets (38 points), where the
        // limits below would cross.
        double centre = panel.mid();
        if (panel.max - panel.min > 2 * inset) {
            const double lo = std::max(panel.min, chosen.min);
            const double hi = std::min(panel.max, chosen.max);
            // Aims at the middle of the stretch both share, or at the selection's middle if they
            // share none. For a body from 340 to 540 and a selection from 520 to 540 this gives
            // 530, which the inset of 19 then lowers to 521, an offset of 19 from the top.
            centre = lo <= hi ? (lo + hi) / 2 : chosen.mid();
            centre = std::min(std::max(centre, panel.min + inset), panel.max - inset);
        }
        offset = alongY ? window.maxY() - centre : centre - window.minX();
    }

    setArrowEdge(edge);
    setArrowOffset(offset);
    return window;
}

} // namespace korvane
