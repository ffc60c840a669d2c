#pragma once

#include "platform/Shortcuts.h"

#include <QWidget>

#include <memory>

class QPushButton;
class QToolButton;

namespace korvane {

// Shows a named shortcut and records a new one: click, then press the combination (at least one of
// Ctrl, Alt or Super with a key, or a function key alone). Esc leaves the shortcut as it was;
// Backspace, Delete or the clear button remove it. Our own shortcuts stay off while it records, so
// the keys reach it. The value is stored under the shortcut's name at once.
class ShortcutRecorder final : public QWidget
{
    Q_OBJECT

public:
    ShortcutRecorder(std::shared_ptr<platform::GlobalShortcuts> shortcuts, platform::NamedShortcut shortcut,
                     QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return suspension_.isActive(); }
    void startRecording();
    void stopRecording();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keyPressed(const QKeyEvent& event);
    void store(std::optional<platform::KeyCombo> combo);
    void refresh();

    std::shared_ptr<platform::GlobalShortcuts> shortcuts_;
    platform::NamedShortcut shortcut_;
    QPushButton* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    platform::ShortcutSuspension suspension_;
};

} // namespace korvane
