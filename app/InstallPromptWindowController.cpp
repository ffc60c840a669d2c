/*
 * Decides by path prefix whether the executable lies in an install folder, and builds the dialog
 * for when it does not. The controller builds the view, hands it two callbacks and owns it; the
 * view turns buttons, keys and close requests into calls of those callbacks. The view never closes
 * itself, so it stays up until a callback ends the process or the controller replaces or destroys
 * it.
 */
#include "app/InstallPromptWindowController.h"

#include "theme/KorvaneButton.h"
#include "theme/KorvaneTheme.h"
#include "theme/ViewEnvironment.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <utility>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

// Works on the text alone: nothing is looked up on disk, so links stay unresolved and a missing
// path is fine. "~/a/../b//c" becomes "<home>/b/c".
QString standardizedPath(const QString& path)
{
    QString expanded = path;
    // Only the current user's "~" is expanded; "~name/x" stays an ordinary relative path.
    if (expanded == u"~"_s || expanded.startsWith(u"~/"_s))
        expanded.replace(0, 1, QDir::homePath());
    if (expanded.isEmpty())
        return expanded;
    QString normal = QString::fromStdString(std::filesystem::path(expanded.toStdString()).lexically_normal().string());
    // A trailing separator names the same folder.
    while (normal.size() > 1 && normal.endsWith(u'/'))
        normal.chop(1);
    return normal;
}

// The closing slash makes a prefix test match whole folder names: "/home/u/" and ".local" give
// "/home/u/.local/", which "/home/u/.localx/korvane" does not start with.
QString joinedFolder(QString folder, QStringView component)
{
    while (folder.endsWith(u'/'))
        folder.chop(1);
    return folder + u'/' + component.toString() + u'/';
}

QFont systemFont(double pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // The cast drops a fraction, so 13.5 gives 13 pixels.
    font.setPixelSize(int(pixelSize));
    font.setWeight(weight);
    return font;
}

QLabel* makeLabel(const QString& text, double size, QFont::Weight weight, const QColor& colour)
{
    // Made without a parent; the view takes ownership once the label's layout belongs to it.
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(systemFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

bool InstallPromptWindowController::isInstalled(const QString& executablePath, const QString& home)
{
    const QString path = standardizedPath(executablePath);
    for (const QString& root : {u"/usr/"_s, u"/opt/"_s}) {
        if (path.startsWith(root))
            return true;
    }
    // An empty home is ruled out first, since joinedFolder would turn it into "/.local/" and match
    // a folder at the root.
    return !home.isEmpty() && path.startsWith(joinedFolder(home, u".local"));
}

InstallPromptView::InstallPromptView(std::function<void()> openFolderAction, std::function<void()> quitAction,
                                     QWidget* parent)
    : QWidget(parent),
      openFolder(std::move(openFolderAction)),
      quit(std::move(quitAction))
{
    applyDarkChrome(this);
    setFixedWidth(460);

    auto* content = new QVBoxLayout(this);
    content->setSpacing(16);
    content->setContentsMargins(24, 34, 24, 20);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* icon = new QLabel;
    // Takes the application's window icon as it is now, so that must be set before the view is
    // built.
    icon->setPixmap(QApplication::windowIcon().pixmap(56, 56));
    icon->setFixedSize(56, 56);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(makeLabel(u"Korvane is running from outside /usr, /opt and ~/.local"_s, 16, QFont::DemiBold,
                               KorvaneTheme::textPrimary()));
    texts->addWidget(makeLabel(u"Install it first with scripts/run (into ~/.local) or a package, then open it "
                               u"from there. That's where it can update itself."_s,
                               13, QFont::Normal, KorvaneTheme::textSecondary()));
    header->addLayout(texts, 1);
    content->addLayout(header);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* quitButton = new KorvaneButton(u"Quit"_s, KorvaneSecondaryButtonStyle{}, ViewEnvironment::system());
    auto* openButton =
        new KorvaneButton(u"Open ~/.local Folder"_s, KorvanePrimaryButtonStyle{}, ViewEnvironment::system());
    buttons->addWidget(quitButton);
    buttons->addWidget(openButton);
    content->addLayout(buttons);

    // Both lambdas read the public members at the click, so a callback replaced later takes
    // effect.
    connect(quitButton, &KorvaneButton::clicked, this, [this] { quit(); });
    connect(openButton, &KorvaneButton::clicked, this, [this] { openFolder(); });
    // Return and Esc belong to the two buttons whichever has been clicked, so neither takes the focus.
    quitButton->setFocusPolicy(Qt::NoFocus);
    openButton->setFocusPolicy(Qt::NoFocus);
    // The view itself takes the focus, so that key presses reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

void InstallPromptView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openFolder();
        return;
    case Qt::Key_Escape:
        quit();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void InstallPromptView::openInstallFolder(platform::Workspace& workspace, const QString& home,
                                          const std::function<void()>& quit)
{
    // The folder is asked for before quit is called, since quit may end the process.
    const QString local = QDir(home).filePath(u".local"_s);
    workspace.openUrl(QUrl::fromLocalFile(QDir(local).exists() ? local : home));
    quit();
}

void InstallPromptView::closeEvent(QCloseEvent* event)
{
    // An accepted close would hide the window at once; ignored, it stays visible until the quit
    // callback takes effect.
    event->ignore();
    quit();
}

void InstallPromptWindowController::show(std::function<void()> openFolder, std::function<void()> quit)
{
    auto view = std::make_unique<InstallPromptView>(std::move(openFolder), std::move(quit));
    view->setWindowTitle(u"Install Korvane"_s);
    // No minimise or maximise: the window asks one thing and waits.
    view->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The size has to be settled before the frame is centred, or the window would be centred by a
    // stale size.
    view->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available area leaves out panels. With 1920x1040 at the origin, a 460x200 window
        // lands at (730, 420).
        QRect frame = view->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        view->move(frame.topLeft());
    }
    // Assigning destroys the window of an earlier call, so at most one exists.
    window_ = std::move(view);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace korvane
