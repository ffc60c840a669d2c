#include "platform/Screens.h"
#include "platform/shared/QtXcb.h"

#include <QGuiApplication>
#include <QHash>
#include <qpa/qplatformscreen.h>

namespace korvane::platform {

namespace {

// Off X11 (tests on Qt's offscreen platform) a name still needs a stable number; the high bit keeps
// it apart from atoms, which stay below 2^29.
std::uint32_t nameHash(const QString& name)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : name.toUtf8()) {
        hash ^= std::uint8_t(byte);
        hash *= 16777619u;
    }
    return hash | 0x80000000u;
}

class QtScreens final : public Screens
{
public:
    QtScreens()
    {
        for (QScreen* screen : QGuiApplication::screens())
            watch(screen);
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            watch(screen);
            noteConfigurationChange();
        });
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { noteConfigurationChange(); });
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { noteConfigurationChange(); });
    }

    std::vector<Display> displays() const override
    {
        std::vector<Display> list;
        QScreen* primary = QGuiApplication::primaryScreen();
        const auto add = [&](QScreen* screen) {
            Display d;
            d.name = screen->name();
            d.id = idOf(d.name);
            d.screen = screen;
            // Root pixels exactly as the platform reported them, before Qt scaled anything.
            d.nativeGeometry = screen->handle() ? screen->handle()->geometry() : screen->geometry();
            d.scale = screen->devicePixelRatio();
            list.push_back(std::move(d));
        };
        if (primary)
            add(primary);
        for (QScreen* screen : QGuiApplication::screens())
            if (screen != primary)
                add(screen);
        return arrangeDisplays(std::move(list));
    }

    Point pointerLocation() const override
    {
        const auto all = displays();
        if (xcb_connection_t* connection = xcb::qtConnection()) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            xcb::Owned<xcb_query_pointer_reply_t> reply(
                xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
            if (reply)
                return globalPointFromNative(all, QPointF(reply->root_x, reply->root_y));
        }
        return globalPointFromQtCursor(all);
    }

private:
    void watch(QScreen* screen)
    {
        const auto changed = [this] { noteConfigurationChange(); };
        connect(screen, &QScreen::geometryChanged, this, changed);
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, changed);
        connect(screen, &QScreen::physicalDotsPerInchChanged, this, changed);
    }

    // RandR names each monitor by an atom; interning the name gives that same atom, and a stable
    // number for an output name too. Atoms live as long as the server, so they are kept.
    std::uint32_t idOf(const QString& name) const
    {
        xcb_connection_t* connection = xcb::qtConnection();
        if (!connection)
            return nameHash(name);
        if (auto it = atoms_.constFind(name); it != atoms_.constEnd())
            return *it;
        const QByteArray utf8 = name.toUtf8();
        const char* names[] = {utf8.constData()};
        const xcb_atom_t atom = xcb::internAtoms(connection, names).front();
        if (atom == XCB_NONE)
            return nameHash(name);
        atoms_.insert(name, atom);
        return atom;
    }

    mutable QHash<QString, std::uint32_t> atoms_;
};

} // namespace

std::shared_ptr<Screens> makeQtScreens()
{
    return std::make_shared<QtScreens>();
}

} // namespace korvane::platform
