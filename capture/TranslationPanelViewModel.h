#pragma once

#include "geometry/Geometry.h"
#include "geometry/SelectionResult.h"
#include "platform/core/Concurrency.h"
#include "reading/TranslatedBlock.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

namespace korvane {

// The side panel: a callout beside the selection showing the run's progress, then each translation
// with its original, or one message with at most one button. Also decides where the panel sits and
// where its arrow points. Main thread only.
class TranslationPanelViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(korvane::TranslationPanelViewModel::Content content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(std::optional<korvane::TranslationPanelViewModel::MessageAction> messageAction READ messageAction WRITE
                   setMessageAction NOTIFY messageActionChanged)
    Q_PROPERTY(bool showsCopied READ showsCopied WRITE setShowsCopied NOTIFY showsCopiedChanged)
    Q_PROPERTY(
        std::optional<korvane::Geometry::ArrowEdge> arrowEdge READ arrowEdge WRITE setArrowEdge NOTIFY arrowEdgeChanged)
    Q_PROPERTY(double arrowOffset READ arrowOffset WRITE setArrowOffset NOTIFY arrowOffsetChanged)

public:
    // One paragraph of the run.
    struct Item
    {
        int id = 0; // the paragraph's index (0-based)
        // The translation, or the recognised text where the paragraph was left as it was.
        QString text;
        // The recognised text; only when the paragraph was translated.
        std::optional<QString> original;

        friend bool operator==(const Item&, const Item&) = default;
    };

    // What the panel shows: a working label, the translations, or one message.
    class Content
    {
    public:
        struct Progress
        {
            QString label;
            friend bool operator==(const Progress&, const Progress&) = default;
        };
        struct Items
        {
            QList<Item> items;
            friend bool operator==(const Items&, const Items&) = default;
        };
        struct Message
        {
            QString title;
            QString detail;
            friend bool operator==(const Message&, const Message&) = default;
        };

        Content() : value_(Progress{}) {}
        static Content progress(QString label) { return Content(Progress{std::move(label)}); }
        static Content items(QList<Item> items) { return Content(Items{std::move(items)}); }
        static Content message(QString title, QString detail)
        {
            return Content(Message{std::move(title), std::move(detail)});
        }

        // The payload when the content is of that case, else null.
        template <typename Case> const Case* as() const { return std::get_if<Case>(&value_); }
        const std::variant<Progress, Items, Message>& value() const { return value_; }

        // Same case with equal payloads.
        friend bool operator==(const Content&, const Content&) = default;

    private:
        explicit Content(std::variant<Progress, Items, Message> value) : value_(std::move(value)) {}
        std::variant<Progress, Items, Message> value_;
    };

    // The one button under a message.
    struct MessageAction
    {
        QString title;
        QString workingTitle; // shown while working
        bool isWorking = false;

        friend bool operator==(const MessageAction&, const MessageAction&) = default;
    };

    static constexpr double panelWidth = 380;
    static constexpr double panelMaxHeight = 460;
    // Between the selection and the panel's body.
    static constexpr double selectionGap = 12;

    TranslationPanelViewModel(SelectionResult selection, QString progressLabel, std::function<void()> onClose,
                              std::shared_ptr<platform::Clock> clock, QObject* parent = nullptr);
    ~TranslationPanelViewModel() override;

    const SelectionResult& selection() const { return selection_; }
    double width() const { return width_; }
    double maxHeight() const { return maxHeight_; }
    const QString& closeButtonLabel() const { return closeButtonLabel_; }
    double cornerRadius() const { return cornerRadius_; }
    // How far the arrow stands out from the panel's edge, and half its base.
    double arrowDepth() const { return arrowDepth_; }
    double arrowHalfWidth() const { return arrowHalfWidth_; }

    const Content& content() const { return content_; }
    void setContent(Content value);
    const std::optional<MessageAction>& messageAction() const { return messageAction_; }
    void setMessageAction(std::optional<MessageAction> value);
    bool showsCopied() const { return showsCopied_; }
    void setShowsCopied(bool value);
    // The panel edge carrying the arrow; none when the panel overlaps the selection.
    const std::optional<Geometry::ArrowEdge>& arrowEdge() const { return arrowEdge_; }
    void setArrowEdge(std::optional<Geometry::ArrowEdge> value);
    // The arrow's centre along its edge: from the window's top edge for a left or right arrow, from
    // its left edge for a top or bottom one.
    double arrowOffset() const { return arrowOffset_; }
    void setArrowOffset(double value);

    // Counts copy confirmations: a confirmation's timer clears only its own.
    quint64 copiedToken() const { return copiedToken_; }

    // Run by the message button.
    const std::function<void()>& onMessageAction() const { return onMessageAction_; }
    void setOnMessageAction(std::function<void()> action) { onMessageAction_ = std::move(action); }
    // What the message button does: nothing while it works (or when there is none); otherwise it
    // starts working and runs its action.
    void pressMessageAction();
    // What the close control does: ends the run, which may drop this model.
    void pressClose();

    // The run's paragraphs in order; none at all reads as "No text found". Removes any message button.
    // A text longer than longestShownText is shown up to there, ending in "…": laying out more would
    // hold the main thread for seconds, and a screen's paragraph is far shorter.
    void showBlocks(const QList<TranslatedBlock>& blocks);
    static constexpr qsizetype longestShownText = 10'000;
    // Ends a working message button, showing `detail` under the message's title.
    void finishMessageAction(const QString& detail);
    // Shows "Copied" for `duration`; a later copy extends it.
    void showCopied(platform::Duration duration);

    // The panel window's frame (global points) for a body `fittingHeight` high, beside the selection
    // on its display; sets the arrow's edge and offset to match.
    Rect panelFrame(double fittingHeight);

Q_SIGNALS:
    void contentChanged();
    void messageActionChanged();
    void showsCopiedChanged();
    void arrowEdgeChanged();
    void arrowOffsetChanged();
    // After any of the above.
    void changed();

private:
    SelectionResult selection_;
    std::function<void()> onClose_;
    std::shared_ptr<platform::Clock> clock_;
    Content content_;
    std::optional<MessageAction> messageAction_;
    std::function<void()> onMessageAction_;
    double width_ = panelWidth;
    double maxHeight_ = panelMaxHeight;
    QString closeButtonLabel_;
    double cornerRadius_ = 10;
    double arrowDepth_ = 8;
    double arrowHalfWidth_ = 9;
    bool showsCopied_ = false;
    quint64 copiedToken_ = 0;
    std::optional<Geometry::ArrowEdge> arrowEdge_;
    double arrowOffset_ = 0;
    // Stops the confirmation timers once the model is gone.
    std::stop_source lifetime_;
};

} // namespace korvane
