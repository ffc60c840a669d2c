#include "windows/ShortcutRecorder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace korvane {

using namespace Qt::StringLiterals;

ShortcutRecorder::ShortcutRecorder(std::shared_ptr<platform::GlobalShortcuts> shortcuts,
                                   platform::NamedShortcut shortcut, QWidget* parent)
    : QWidget(parent),
      shortcuts_(std::move(shortcuts)),
      shortcut_(std::move(shortcut))
{
    field_ = new QPushButton(this);
    field_->setObjectName(u"field"_s);
    field_->setCheckable(true);
    field_->setMinimumWidth(150);
    field_->installEventFilter(this);
    clear_ = new QToolButton(this);
    clear_->setObjectName(u"clear"_s);
    clear_->setText(u"×"_s);
    clear_->setToolTip(u"Clear Shortcut"_s);
    clear_->setAutoRaise(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(field_, 1);
    layout->addWidget(clear_);

    connect(field_, &QPushButton::clicked, this, [this] {
        if (isRecording())
            stopRecording();
        else
            startRecording();
    });
    connect(clear_, &QToolButton::clicked, this, [this] { store(std::nullopt); });
    // A value changed by a hand in the settings file shows at once.
    connect(&shortcuts_->notifier(), &platform::ShortcutsNotifier::changed, this, &ShortcutRecorder::refresh);
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() = default;

void ShortcutRecorder::startRecording()
{
    if (isRecording())
        return;
    suspension_ = shortcuts_->suspend();
    field_->setFocus(Qt::OtherFocusReason);
    refresh();
}

void ShortcutRecorder::stopRecording()
{
    suspension_.end();
    refresh();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != field_ || !isRecording())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The window's own shortcuts must not take the keys being recorded.
        event->accept();
        return true;
    case QEvent::KeyPress:
        keyPressed(static_cast<const QKeyEvent&>(*event));
        return true;
    case QEvent::KeyRelease:
        return true;
    case QEvent::FocusOut:
        stopRecording();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutRecorder::keyPressed(const QKeyEvent& event)
{
    const auto key = Qt::Key(event.key());
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    // A modifier alone: wait for the key that goes with it.
    if (!platform::KeyCombo{key, {}}.isValid())
        return;
    if (modifiers == Qt::NoModifier && key == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        store(std::nullopt);
        return;
    }
    // Keypad keys would be taken as their twins on the main block; plain keys and Shift with a key
    // would take ordinary typing away from every program.
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
    const bool hasCommandModifier = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if ((event.modifiers() & Qt::KeypadModifier) || (!hasCommandModifier && !functionKey)) {
        QApplication::beep();
        return;
    }
    store(platform::KeyCombo{key, modifiers});
}

void ShortcutRecorder::store(std::optional<platform::KeyCombo> combo)
{
    // Stored while our grabs are still off, so the old value is never taken back on the way.
    shortcuts_->setValue(shortcut_, combo);
    suspension_.end();
    refresh();
}

void ShortcutRecorder::refresh()
{
    const std::optional<QString> shown = shortcuts_->displayString(shortcut_);
    field_->setChecked(isRecording());
    field_->setText(isRecording() ? u"Press Shortcut…"_s : shown.value_or(u"Record Shortcut"_s));
    clear_->setVisible(!isRecording() && shown.has_value());
}

} // namespace korvane
