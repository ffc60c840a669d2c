/*
 * Tells whether the desktop asks for less motion, from a GNOME and a KDE setting read through the
 * portal's Settings interface. The current values come by asynchronous calls and later changes by
 * the SettingChanged signal; both end in apply(), which keeps one flag per desktop. Until a reply
 * says otherwise, motion is not reduced. A fixed preference with a constant answer is offered
 * beside it.
 */
#include "platform/MotionPreference.h"

#include "platform/desktop/MessageBus.h"
#include "platform/desktop/Portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace korvane::platform {

namespace {

const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;

struct Key
{
    QString group;
    QString name;
};
const Key gnomeAnimations{u"org.gnome.desktop.interface"_s, u"enable-animations"_s};
const Key kdeAnimationSpeed{u"org.kde.kdeglobals.KDE"_s, u"AnimationDurationFactor"_s};

// The portal wraps a value in one or two variants, depending on its version.
QVariant unwrapped(QVariant value)
{
    // Peels one layer a round, so a bool inside two variants takes two rounds and a plain value
    // none.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

class PortalMotionPreference final : public MotionPreference
{
    Q_OBJECT

public:
    PortalMotionPreference()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a session bus both flags stay false for good.
        if (!bus.isConnected())
            return;
        // Subscribed before the first reads, so a change made while they are under way is not
        // missed.
        bus.connect(portal::service, portal::path, settingsInterface, u"SettingChanged"_s, this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
        read(gnomeAnimations);
        read(kdeAnimationSpeed);
    }

    // One desktop's setting is enough; the other's flag stays false when its setting is absent.
    bool reducesMotion() const override { return gnomeReduces_ || kdeReduces_; }

private:
    void read(const Key& key)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(portal::service, portal::path, settingsInterface, u"Read"_s);
        call << key.group << key.name;
        auto* watcher = new QDBusPendingCallWatcher(
            QDBusConnection::sessionBus().asyncCall(call, int(shortAnswerLimit.count())), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QVariant> reply = *w;
            // A failed read, such as for a setting this desktop does not have, leaves the flag as
            // it was.
            if (!reply.isError())
                apply(key.group, key.name, unwrapped(reply.value()));
        });
    }

    void apply(const QString& group, const QString& name, const QVariant& value)
    {
        // The signal follows the combined result, not the single flags: if GNOME already reduces
        // motion and the KDE factor drops to 0, nothing is emitted.
        const bool before = reducesMotion();
        // The setting says that animations are on, so the flag is its opposite. A value that is
        // not a bool is ignored.
        if (group == gnomeAnimations.group && name == gnomeAnimations.name && value.typeId() == QMetaType::Bool)
            gnomeReduces_ = !value.toBool();
        else if (group == kdeAnimationSpeed.group && name == kdeAnimationSpeed.name && value.canConvert<double>())
            kdeReduces_ = value.toDouble() == 0;
        if (before != reducesMotion())
            Q_EMIT reducesMotionChanged();
    }

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& name, const QDBusVariant& value)
    {
        apply(group, name, unwrapped(value.variant()));
    }

private:
    bool gnomeReduces_ = false;
    bool kdeReduces_ = false;
};

class FixedMotionPreference final : public MotionPreference
{
public:
    explicit FixedMotionPreference(bool reduces) : reduces_(reduces) {}
    bool reducesMotion() const override { return reduces_; }

private:
    bool reduces_;
};

} // namespace

std::shared_ptr<MotionPreference> desktopMotionPreference()
{
    // Created on the first call and kept until the process ends. The empty deleter lets callers
    // drop their pointers without destroying the shared object.
    static MotionPreference* const preference = new PortalMotionPreference;
    return std::shared_ptr<MotionPreference>(preference, [](MotionPreference*) {});
}

std::shared_ptr<MotionPreference> fixedMotionPreference(bool reducesMotion)
{
    return std::make_shared<FixedMotionPreference>(reducesMotion);
}

} // namespace korvane::platform

#include "PortalMotionPreference.moc"
