/*
 * Lays out the settings form and keeps its controls in step with the settings model. The
 * constructor builds the sections, sets their fixed texts and connects the controls; sync() then
 * copies the model's current values into them. A user's action goes to a setter of the model and
 * is followed by sync(), and the model's own change signal leads there too, so a control ends up
 * showing what the model holds and not merely what was clicked. The target picker's entries and
 * the notes on taken shortcuts are filled by methods of their own. Refreshes and pack checks run
 * later, as coroutines that hold the model weakly.
 */
#include "windows/SettingsView.h"

#include "windows/DesktopTexts.h"
#include "windows/SettingsViewModel.h"
#include "capture/ShortcutName.h"
#include "platform/core/Concurrency.h"
#include "windows/ShortcutRecorder.h"
#include "reading/TextLayout.h"
#include "theme/ApplicationWindow.h"
#include "theme/KorvaneTheme.h"
#include "theme/SwitchButton.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

// The target picker's width with a short entry chosen.
constexpr int targetPickerMinimumWidth = 180;

// The slider works in thousandths of the dimming's opacity: near enough to continuous, and every
// whole percentage can be reached.
constexpr int dimSteps = 1000;

// Built on first use and shared by every caption row from then on.
const QColor& errorRed()
{
    static const QColor red(255, 69, 58);
    return red;
}

QFont bodyFont()
{
    return fontFromPoints(13);
}

QFont captionFont()
{
    return fontFromPoints(11);
}

// One section of the form: rows on a rounded inset panel, a hairline between each two rows that
// show. A hidden row takes its line with it.
class FormPanel final : public QWidget
{
public:
    explicit FormPanel(QWidget* parent = nullptr) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The one-pixel gap between rows is where paintEvent() draws the hairline.
        layout->setSpacing(1);
    }

    // Wraps the layout in a widget of its own, so that a whole row can be hidden at once. That
    // widget becomes the parent of everything in the layout, which is why sync() can reach a row
    // through a label's parentWidget(). The margins set here replace those the layout came with.
    QWidget* addRow(QLayout* content)
    {
        auto* row = new QWidget(this);
        content->setContentsMargins(12, 8, 12, 8);
        row->setLayout(content);
        layout()->addWidget(row);
        return row;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ChromeShape shape = ChromeShape::roundedRect(QRectF(rect()), 8);
        painter.fillPath(shape.path(), QColor(255, 255, 255, 13));
        strokeInside(painter, shape, KorvaneTheme::hairline(), 1);
        bool first = true;
        // Children come in the order they were made, which is the order from top to bottom because
        // rows are only appended. The layout is a child as well, and the cast drops it. Each shown
        // row but the first draws the line above itself: with A and C shown and B hidden between
        // them, only C draws one, at its top edge less one pixel. In a panel 400 wide the line
        // runs from 12 to 388.
        for (QObject* child : children()) {
            auto* row = qobject_cast<QWidget*>(child);
            if (!row || row->isHidden())
                continue;
            if (!first)
                painter.fillRect(QRectF(12, row->y() - 1, width() - 24, 1), KorvaneTheme::hairline());
            first = false;
        }
    }
};

// A section: its header, its panel, and an optional footer below.
FormPanel* addSection(QVBoxLayout* form, const QString& header)
{
    // An empty header adds no label, so the panel stands alone, as it does for the application's
    // name and icon.
    if (!header.isEmpty()) {
        auto* label = makeTextLabel(header, fontFromPoints(13, QFont::DemiBold), KorvaneTheme::textPrimary());
        label->setContentsMargins(4, 6, 4, 0);
        form->addWidget(label);
    }
    // Made without a parent; the form's layout gives it one when it is added.
    auto* panel = new FormPanel;
    form->addWidget(panel);
    return panel;
}

// The title stands at the left and the control at the right edge, with the spare width between
// them. The row has no parent yet: whoever calls this must pass it to addRow(), which then owns it
// and its widgets.
QHBoxLayout* titledRow(const QString& title, QWidget* control)
{
    auto* row = new QHBoxLayout;
    row->addWidget(makeTextLabel(title, bodyFont(), KorvaneTheme::textPrimary(), TextWrap::singleLine));
    row->addStretch(1);
    row->addWidget(control);
    return row;
}

// A switch with a title and a description under it.
QHBoxLayout* switchRow(const QString& title, const QString& help, SwitchButton* toggle, const QString& helpName = {})
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeTextLabel(title, bodyFont(), KorvaneTheme::textPrimary()));
    // Without a description no label is made, and `helpName` is then not used.
    if (!help.isEmpty()) {
        QLabel* helpLabel = makeTextLabel(help, fontFromPoints(11.5), KorvaneTheme::textSecondary());
        helpLabel->setObjectName(helpName);
        texts->addWidget(helpLabel);
    }
    // The texts take all the spare width, while the switch keeps its own size and stays centred
    // beside them.
    row->addLayout(texts, 1);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// Makes a row with one small label, empty and red at first, and hands the label back through the
// reference so that its text can be set later. The label's parentWidget() is the row only once
// addRow() has taken the layout.
QHBoxLayout* captionRow(QLabel*& label)
{
    auto* row = new QHBoxLayout;
    label = makeTextLabel({}, captionFont(), errorRed());
    row->addWidget(label);
    return row;
}

QPushButton* makeButton(const QString& title)
{
    auto* button = makePushButton(title);
    // The button can be reached with Tab, but a click on it leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Starts `work` on the model on a later turn of the event loop; nothing once the model is gone.
template <typename Work> void startOnModel(const std::shared_ptr<SettingsViewModel>& viewModel, Work work)
{
    // The weak pointer is passed on untested, so each `work` has to check it before using the
    // model.
    platform::spawnOnMain([model = QPointer<SettingsViewModel>(viewModel.get()), work](std::stop_token token) {
        return work(model, std::move(token));
    });
}

// The parameters are taken by value, since a coroutine outlives the call that starts it and
// references could dangle. The test matters because the view may have let go of the model before
// this first runs.
QCoro::Task<void> refreshModel(QPointer<SettingsViewModel> model, std::stop_token token)
{
    if (model)
        co_await model->refresh(std::move(token));
}

QCoro::Task<void> checkPack(QPointer<SettingsViewModel> model, std::stop_token token)
{
    if (model)
        co_await model->refreshPackStatus(std::move(token));
}

} // namespace

// Builds the form from top to bottom, then connects the controls, and only then fills in the
// values. The model and the shortcuts are shared, so both live at least as long as the view.
SettingsView::SettingsView(std::shared_ptr<SettingsViewModel> viewModel,
                           std::shared_ptr<platform::GlobalShortcuts> shortcuts, ViewEnvironment environment,
                           QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      shortcuts_(std::move(shortcuts))
{
    setObjectName(u"SettingsView"_s);
    SettingsViewModel& model = *viewModel_;
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(20, 20, 20, 16);
    form->setSpacing(8);

    // The application.
    {
        auto* header = new QHBoxLayout;
        header->setSpacing(12);
        auto* icon = new QLabel;
        icon->setPixmap(QApplication::windowIcon().pixmap(44, 44));
        icon->setFixedSize(44, 44);
        // An icon may hand out a smaller pixmap than asked for; scaling makes it fill the fixed 44
        // by 44 all the same.
        icon->setScaledContents(true);
        header->addWidget(icon);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(
            makeTextLabel(model.appName, fontFromPoints(15, QFont::DemiBold), KorvaneTheme::textPrimary()));
        names->addWidget(makeTextLabel(model.versionLabel, fontFromPoints(11.5), KorvaneTheme::textSecondary()));
        header->addLayout(names, 1);
        addSection(form, {})->addRow(header);
    }

    // Shortcuts: the recorders store what they record themselves. Where Korvane cannot take keys,
    // each row shows the command to bind in the desktop's keyboard settings instead; where no window
    // is listed, the front-window row says why it is not offered.
    {
        FormPanel* panel = addSection(form, model.shortcutsHeading);
        const std::pair<QString, platform::NamedShortcut> rows[] = {
            {model.translateRegionLabel, ShortcutName::translateRegion},
            {model.translateWindowLabel, ShortcutName::translateWindow},
            {model.translateAgainLabel, ShortcutName::translateAgain},
        };
        // Read once, while the form is built: each row is made for one case or the other and does
        // not change its kind later.
        const bool grabsKeys = shortcuts_->canGrabKeys();
        for (const auto& [label, shortcut] : rows) {
            // Tested before the keys are: where neither windows nor keys are available, the
            // front-window row explains itself and shows no command to bind.
            if (shortcut.name == ShortcutName::translateWindow.name && !model.offersWindowPicking()) {
                auto* unavailable = makeTextLabel(u"Not available here"_s, bodyFont(), KorvaneTheme::textSecondary(),
                                                  TextWrap::singleLine);
                unavailable->setObjectName(u"unavailable."_s + shortcut.name);
                panel->addRow(titledRow(label, unavailable));
                auto* why = new QHBoxLayout;
                why->addWidget(makeTextLabel(u"This session does not show Korvane other programs’ windows, so it "
                                             u"cannot pick one: neither with this shortcut nor with Space while "
                                             u"selecting."_s,
                                             captionFont(), KorvaneTheme::textSecondary()));
                panel->addRow(why)->setObjectName(u"unavailableRow."_s + shortcut.name);
                continue;
            }
            if (!grabsKeys) {
                // titledRow() needs a control, so an empty widget stands in its place; the command
                // gets the row below, where it has the full width.
                panel->addRow(titledRow(label, new QWidget));
                auto* command = new QHBoxLayout;
                QLabel* line =
                    makeTextLabel(ShortcutCommand::commandLine(model.commandProgram(), shortcut.name),
                                  QFontDatabase::systemFont(QFontDatabase::FixedFont), KorvaneTheme::textPrimary());
                // Lets the user select the command in order to copy it into the desktop's
                // settings.
                line->setTextInteractionFlags(Qt::TextSelectableByMouse);
                line->setObjectName(u"command."_s + shortcut.name);
                command->addWidget(line);
                panel->addRow(command)->setObjectName(u"commandRow."_s + shortcut.name);
                continue;
            }
            auto* recorder = new ShortcutRecorder(shortcuts_, shortcut);
            recorder->setObjectName(u"recorder."_s + shortcut.name);
            panel->addRow(titledRow(label, recorder));
            QLabel* note = nullptr;
            // captionRow() sets `note`, so it has to run before the label is named and stored
            // below. addRow() returns the row's widget, which gets a name of its own.
            panel->addRow(captionRow(note))->setObjectName(u"takenRow."_s + shortcut.name);
            note->setObjectName(u"taken."_s + shortcut.name);
            // Only rows with a recorder are listed here, so showTakenShortcuts() passes over the
            // unavailable row and the command rows.
            shortcutNotes_.emplace_back(shortcut, note);
        }
        // One note below all the rows, since it holds for each command; the region command serves
        // as its example.
        if (!grabsKeys) {
            auto* where = new QHBoxLayout;
            QLabel* text = makeTextLabel(
                DesktopTexts::bindCommandsNote(
                    model.desktop(),
                    ShortcutCommand::commandLine(model.commandProgram(), ShortcutName::translateRegion.name)),
                captionFont(), KorvaneTheme::textSecondary());
            text->setObjectName(u"commandsNote"_s);
            where->addWidget(text);
            panel->addRow(where);
        }
        // Where no recorder was made the list of notes is empty, and the slot then does nothing.
        connect(&shortcuts_->notifier(), &platform::ShortcutsNotifier::changed, this,
                &SettingsView::showTakenShortcuts);
    }

    // Translation.
    {
        FormPanel* panel = addSection(form, model.languagesHeading);
        targetPicker_ = new QComboBox;
        targetPicker_->setObjectName(u"targetPicker"_s);
        // Only the starting value: fitTargetPicker() sets the least width again for each chosen
        // entry.
        targetPicker_->setMinimumWidth(targetPickerMinimumWidth);
        panel->addRow(titledRow(model.targetLanguageLabel, targetPicker_));

        auto* pair = new QHBoxLayout;
        pairLabel_ = makeTextLabel({}, bodyFont(), KorvaneTheme::textPrimary(), TextWrap::singleLine);
        pairLabel_->setObjectName(u"pairLabel"_s);
        packStatus_ = makeTextLabel({}, bodyFont(), KorvaneTheme::textSecondary(), TextWrap::singleLine);
        packStatus_->setObjectName(u"packStatus"_s);
        download_ = makeButton(u"Download"_s);
        download_->setObjectName(u"download"_s);
        pair->addWidget(pairLabel_);
        pair->addStretch(1);
        pair->addWidget(packStatus_);
        pair->addWidget(download_);
        panel->addRow(pair);
        panel->addRow(captionRow(downloadError_))->setObjectName(u"downloadErrorRow"_s);
        panel->addRow(captionRow(languageNote_))->setObjectName(u"languageNoteRow"_s);
        languageNote_->setObjectName(u"languageNote"_s);
        // captionRow() colours its label as an error, which this note is not.
        setTextColor(languageNote_, KorvaneTheme::textSecondary());

        panelSwitch_ = new SwitchButton(environment);
        panelSwitch_->setObjectName(u"panelSwitch"_s);
        panel->addRow(switchRow(model.translationPanelLabel, model.translationPanelHelp, panelSwitch_));
    }

    // Overlay.
    {
        FormPanel* panel = addSection(form, model.overlayHeading);
        auto* dim = new QHBoxLayout;
        dimSlider_ = new QSlider(Qt::Horizontal);
        dimSlider_->setObjectName(u"dimSlider"_s);
        // Rounded, because a decimal fraction times 1000 can come out just below the whole number,
        // and a plain conversion to int would then lose a step.
        dimSlider_->setRange(int(std::round(AppSettings::minimumDimOpacity * dimSteps)),
                             int(std::round(AppSettings::maximumDimOpacity * dimSteps)));
        // A page step is 1000 / 20 = 50 thousandths, or five percentage points.
        dimSlider_->setPageStep(dimSteps / 20);
        dimSlider_->setFixedWidth(180);
        // A fixed width, right-aligned: the slider stays still as the number changes width.
        dimPercent_ = makeTextLabel({}, bodyFont(), KorvaneTheme::textPrimary(), TextWrap::singleLine);
        dimPercent_->setObjectName(u"dimPercent"_s);
        dimPercent_->setFixedWidth(36);
        dimPercent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        dim->addWidget(makeTextLabel(model.dimLabel, bodyFont(), KorvaneTheme::textPrimary(), TextWrap::singleLine));
        dim->addStretch(1);
        dim->addWidget(dimSlider_);
        dim->addWidget(dimPercent_);
        panel->addRow(dim);

        dismissPicker_ = new QComboBox;
        dismissPicker_->setObjectName(u"dismissPicker"_s);
        // Each entry carries its behavior's raw value. The handler below and sync() both find
        // entries by that value and not by position, so the options may come in any order.
        for (const auto& option : model.dismissOptions)
            dismissPicker_->addItem(option.title, rawValue(option.behavior));
        panel->addRow(titledRow(model.dismissLabel, dismissPicker_));
    }

    // General.
    {
        FormPanel* panel = addSection(form, model.generalHeading);
        loginSwitch_ = new SwitchButton(environment);
        loginSwitch_->setObjectName(u"loginSwitch"_s);
        panel->addRow(switchRow(model.launchAtLoginLabel, {}, loginSwitch_));

        auto* note = new QHBoxLayout;
        loginNote_ = makeTextLabel({}, captionFont(), KorvaneTheme::textSecondary());
        loginNote_->setObjectName(u"loginNote"_s);
        auto* openLoginItems = makeButton(model.openLoginItemsTitle);
        openLoginItems->setObjectName(u"openLoginItems"_s);
        note->addWidget(loginNote_, 1);
        note->addWidget(openLoginItems);
        // Kept as a member because sync() shows or hides the whole row, text and button together,
        // by the login item's status.
        loginNoteRow_ = panel->addRow(note);
        loginNoteRow_->setObjectName(u"loginNoteRow"_s);
        panel->addRow(captionRow(loginError_))->setObjectName(u"loginErrorRow"_s);

        statisticsSwitch_ = new SwitchButton(environment);
        statisticsSwitch_->setObjectName(u"statisticsSwitch"_s);
        // A build without a statistics service says so rather than offering a switch that does nothing.
        statisticsSwitch_->setEnabled(model.offersUsageStatistics());
        panel->addRow(
            switchRow(model.usageStatisticsLabel,
                      model.offersUsageStatistics() ? model.usageStatisticsHelp : model.usageStatisticsUnavailableHelp,
                      statisticsSwitch_, u"statisticsHelp"_s));

        // The environment is moved away here, so a switch that needs it has to be made above this
        // line.
        updatesSwitch_ = new SwitchButton(std::move(environment));
        updatesSwitch_->setObjectName(u"updatesSwitch"_s);
        updateSwitchRow_ =
            panel->addRow(switchRow(model.automaticUpdatesLabel, model.automaticUpdatesHelp, updatesSwitch_));
        updateSwitchRow_->setObjectName(u"updateSwitchRow"_s);
        auto* checkNow = new QHBoxLayout;
        auto* checkNowButton = makeButton(model.checkForUpdatesTitle);
        checkNowButton->setObjectName(u"checkNow"_s);
        checkNow->addStretch(1);
        checkNow->addWidget(checkNowButton);
        checkNowRow_ = panel->addRow(checkNow);
        checkNowRow_->setObjectName(u"checkNowRow"_s);

        // Added to the form itself and not to the panel, so it stands below the last section.
        auto* credit = makeTextLabel(model.creditText, fontFromPoints(11.5), KorvaneTheme::textSecondary());
        credit->setAlignment(Qt::AlignCenter);
        credit->setContentsMargins(0, 10, 0, 0);
        form->addWidget(credit);

        // Neither of these two buttons goes through `then` below, so no sync() follows their
        // clicks directly.
        connect(openLoginItems, &QPushButton::clicked, this,
                [this] { viewModel_->loginItems()->openLoginItemsSettings(); });
        connect(checkNowButton, &QPushButton::clicked, this, [this] {
            // There may be no updates object, and the click then does nothing.
            if (const auto& updates = viewModel_->updates())
                updates->checkForUpdates();
        });
    }

    // The user's own actions, each followed by the model's answer.
    const auto then = [this](auto action) {
        // Passes on whatever the signal carries, runs the action, then syncs. The sync is needed
        // even though the model signals its changes: if it keeps its old value and signals
        // nothing, the control would otherwise stay as the user's click left it.
        return [this, action](auto... values) {
            action(values...);
            sync();
        };
    };
    // QComboBox emits activated only for a choice made by the user, not when the code sets the
    // index, so filling the picker never selects a target.
    connect(targetPicker_, &QComboBox::activated, this,
            then([this](int index) { viewModel_->selectTarget(targetPicker_->itemData(index).toString()); }));
    // The bool is not used, but the wrapper hands on every argument of clicked, so the action has
    // to accept it.
    connect(download_, &QPushButton::clicked, this, then([this](bool) { viewModel_->requestDownload(); }));
    connect(panelSwitch_, &SwitchButton::clicked, this,
            then([this](bool on) { viewModel_->setShowsTranslationPanel(on); }));
    // Unlike the signals of the pickers and switches used here, valueChanged is also emitted when
    // code moves the slider, so sync() must block it. A slider value of 350 stands for an opacity
    // of 0.35.
    connect(dimSlider_, &QSlider::valueChanged, this,
            then([this](int value) { viewModel_->setDimOpacity(double(value) / dimSteps); }));
    connect(dismissPicker_, &QComboBox::activated, this, then([this](int index) {
                // A raw value that names no behavior leaves the setting alone, and the sync that
                // follows selects the current one again.
                if (const auto behavior = fromRawValue<DismissBehavior>(dismissPicker_->itemData(index).toString()))
                    viewModel_->setDismissBehavior(*behavior);
            }));
    connect(loginSwitch_, &SwitchButton::clicked, this, then([this](bool on) { viewModel_->setLaunchAtLogin(on); }));
    connect(statisticsSwitch_, &SwitchButton::clicked, this,
            then([this](bool on) { viewModel_->setSharesUsageStatistics(on); }));
    connect(updatesSwitch_, &SwitchButton::clicked, this,
            then([this](bool on) { viewModel_->setChecksForUpdatesAutomatically(on); }));

    connect(viewModel_.get(), &SettingsViewModel::changed, this, &SettingsView::sync);
    connect(viewModel_.get(), &SettingsViewModel::targetOptionsChanged, this, &SettingsView::fillTargetPicker);
    // The initial target checks nothing; every later change does.
    connect(viewModel_.get(), &SettingsViewModel::targetLanguageChanged, this, [this] {
        // Refills the entries as well, where sync() would only select among those already there.
        fillTargetPicker();
        startOnModel(viewModel_, checkPack);
    });

    // The entries have to be in the picker before sync() looks for the selected one. sync() does
    // not touch the notes on taken shortcuts, so they need their own first call; without it their
    // rows would stand there empty until the shortcuts next change.
    fillTargetPicker();
    sync();
    showTakenShortcuts();
    // The first recorder must not take the focus when the window opens: the form itself holds it.
    setFocusPolicy(Qt::ClickFocus);
    setFocus(Qt::OtherFocusReason);
}

SettingsView::~SettingsView() = default;

void SettingsView::showTakenShortcuts()
{
    // A shortcut without keys counts as not taken, so its row is hidden. Because `taken` implies
    // that there are keys, the text may dereference them. Hiding the label's parent hides the
    // whole row, and its hairline with it.
    for (const auto& [shortcut, note] : shortcutNotes_) {
        const std::optional<QString> keys = shortcuts_->displayString(shortcut);
        const bool taken = keys && shortcuts_->isTakenElsewhere(shortcut.name);
        note->setText(taken ? u"Another program is using %1, so it does not reach Korvane. Korvane takes it as soon "
                              u"as it is free; or record another shortcut."_s.arg(*keys)
                            : QString());
        note->parentWidget()->setVisible(taken);
    }
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. Only a show asked for by the program starts a refresh.
    if (!event->spontaneous())
        startRefresh();
}

void SettingsView::startRefresh()
{
    // Nothing waits for the result here; what the refresh changes reaches the form through the
    // model's signals.
    startOnModel(viewModel_, refreshModel);
}

void SettingsView::fillTargetPicker()
{
    // Clearing and refilling moves the current index several times; the blocker keeps the picker
    // from announcing these passing states.
    const QSignalBlocker blocker(targetPicker_);
    targetPicker_->clear();
    for (const LanguageOption& option : viewModel_->visibleTargetOptions())
        targetPicker_->addItem(option.label(), option.id());
    // findData() returns -1 when the selected target is not among the visible options, and the
    // picker then shows no choice.
    targetPicker_->setCurrentIndex(targetPicker_->findData(viewModel_->selectedTargetID()));
    fitTargetPicker();
}

void SettingsView::fitTargetPicker()
{
    // An entry may name the only languages that reach it ("French (from Spanish only)"): the
    // picker grows from its least width to show the chosen one whole, and its list is as wide as
    // its longest entry, whatever the picker's own width.
    QStyleOptionComboBox option;
    // The style is asked how large a combo box must be to hold the chosen text, so its frame and
    // arrow are counted in whatever the desktop's style.
    option.initFrom(targetPicker_);
    const QFontMetrics metrics(targetPicker_->font());
    const QSize text(metrics.horizontalAdvance(targetPicker_->currentText()), metrics.height());
    const QSize whole = targetPicker_->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, targetPicker_);
    // Worked out anew each time, so the picker can shrink again: an entry that needs 240 pixels
    // gives a least width of 240, and a later one that needs 150 brings it back to 180.
    targetPicker_->setMinimumWidth(std::max(targetPickerMinimumWidth, whole.width()));
    QAbstractItemView* list = targetPicker_->view();
    // The longest entry, the frame on both sides and room for a scroll bar: with 200, 1 and 14
    // pixels that makes 200 + 2 + 14 = 216.
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth()
                          + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list));
}

// Copies the model's state into the controls and may be called at any time, as often as needed.
// The interactive controls are set under a signal blocker, each in a small scope of its own, so
// that writing a value does not come back as if the user had chosen it and call the model again.
void SettingsView::sync()
{
    const SettingsViewModel& model = *viewModel_;
    {
        const QSignalBlocker blocker(targetPicker_);
        targetPicker_->setCurrentIndex(targetPicker_->findData(model.selectedTargetID()));
    }
    // Has to follow the selection above, since it measures the picker's current text.
    fitTargetPicker();
    pairLabel_->setText(model.downloadSource().displayName() + u" → "_s + model.targetLanguage().displayName());
    packStatus_->setText(model.packStatusText());
    // The status is an optional: while it is not known yet it equals no status, so the button
    // stays hidden. It also goes away once a download has been requested, even though the pack is
    // still not installed.
    download_->setVisible(model.packStatus() == LanguagePackStatus::notInstalled && !model.isDownloadRequested());
    downloadError_->setText(model.downloadError().value_or(QString()));
    // The label's parent is the row that addRow() made; hiding it leaves no empty line in the
    // panel.
    downloadError_->parentWidget()->setVisible(model.downloadError().has_value());
    languageNote_->setText(model.languageNote().value_or(QString()));
    languageNote_->parentWidget()->setVisible(model.languageNote().has_value());
    {
        const QSignalBlocker blocker(panelSwitch_);
        panelSwitch_->setChecked(model.showsTranslationPanel());
    }
    {
        const QSignalBlocker blocker(dimSlider_);
        // Rounded for the same reason as the range. The slider clamps a value outside its range,
        // while the percentage beside it comes from the model.
        dimSlider_->setValue(int(std::round(model.dimOpacity() * dimSteps)));
    }
    dimPercent_->setText(model.dimPercentText());
    {
        const QSignalBlocker blocker(dismissPicker_);
        dismissPicker_->setCurrentIndex(dismissPicker_->findData(rawValue(model.dismissBehavior())));
    }

    const LoginItemStatus status = model.loginItemStatus();
    {
        const QSignalBlocker blocker(loginSwitch_);
        // An entry that still waits for approval shows as on, because the user has asked for it;
        // the note below then says what is left to do.
        loginSwitch_->setChecked(status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval);
    }
    // Where the desktop leaves autostart entries alone, the switch alone would not open Korvane.
    const std::optional<QString> autostartNote = DesktopTexts::autostartNote(model.desktop());
    if (status == LoginItemStatus::requiresApproval)
        loginNote_->setText(u"Allow Korvane in your desktop’s Autostart settings."_s);
    else if (status == LoginItemStatus::unavailable)
        loginNote_->setText(model.loginItemProblem().isEmpty() ? u"Korvane can’t use its autostart entry."_s
                                                               : model.loginItemProblem());
    else
        loginNote_->setText(autostartNote.value_or(QString()));
    // The note shows when approval is needed, when the entry cannot be used, or when it is enabled
    // on a desktop that has an autostart note. With any other status the text set above may be
    // that note, but the row stays hidden, since nothing is set to open at login.
    loginNoteRow_->setVisible(status == LoginItemStatus::requiresApproval || status == LoginItemStatus::unavailable
                              || (status == LoginItemStatus::enabled && autostartNote));
    loginError_->setText(model.loginItemError().value_or(QString()));
    loginError_->parentWidget()->setVisible(model.loginItemError().has_value());
    {
        const QSignalBlocker blocker(statisticsSwitch_);
        // Without a statistics service the switch shows off, whatever choice is stored.
        statisticsSwitch_->setChecked(model.offersUsageStatistics() && model.sharesUsageStatistics());
    }
    {
        const QSignalBlocker blocker(updatesSwitch_);
        updatesSwitch_->setChecked(model.checksForUpdatesAutomatically());
    }
    // Both update rows come and go together, and their hairlines with them.
    updateSwitchRow_->setVisible(model.offersUpdates());
    checkNowRow_->setVisible(model.offersUpdates());
}

} // namespace korvane
