/*
 * Builds the fixed texts of the permission window and carries out its buttons. The public
 * constructor derives the texts from the permission service's state, while forFailedCapture writes
 * its own; both end in the private constructor. Whether the open-settings title is empty decides
 * what Return does, and both actions finish in close(), which runs the owner's callback.
 */
#include "capture/PermissionViewModel.h"

namespace korvane {

using namespace Qt::StringLiterals;

namespace {

// A reason as a sentence of its own.
QString sentence(QString text)
{
    text = text.trimmed();
    // Blank text stays empty rather than becoming a lone full stop, which lets textsOf leave out
    // the paragraph; "Access denied" becomes "Access denied."
    if (!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
        text += u'.';
    return text;
}

ScreenAccessTexts textsOf(PermissionService& permission)
{
    ScreenAccessTexts texts = ScreenAccessTexts::forRoute(ScreenAccessRoute::of(permission));
    if (permission.canRequestScreenRecordingAccess())
        if (const QString reason = sentence(permission.refusalReason()); !reason.isEmpty())
            texts.explanation += u"\n\n"_s + reason;
    return texts;
}

} // namespace

// The service is copied, not moved, into the private constructor, so textsOf can dereference it
// whichever argument is evaluated first.
PermissionViewModel::PermissionViewModel(const std::shared_ptr<PermissionService>& permissionService,
                                         std::function<void()> onClose)
    : PermissionViewModel(permissionService, std::move(onClose), textsOf(*permissionService))
{}

PermissionViewModel::PermissionViewModel(std::shared_ptr<PermissionService> permissionService,
                                         std::function<void()> onClose, ScreenAccessTexts texts)
    : permissionService_(std::move(permissionService)),
      onClose_(std::move(onClose)),
      texts_(std::move(texts))
{}

std::shared_ptr<PermissionViewModel> PermissionViewModel::forFailedCapture(
    std::shared_ptr<PermissionService> permissionService, const QString& reason, std::function<void()> onClose)
{
    // The open-settings title is left empty, so defaultAction closes the window.
    ScreenAccessTexts texts;
    texts.windowTitle = u"Korvane"_s;
    texts.headline = u"The screen could not be captured."_s;
    texts.explanation = sentence(reason) + u"\n\nPress Korvane’s shortcut to try again."_s;
    texts.closeButtonTitle = u"OK"_s;
    return std::shared_ptr<PermissionViewModel>(
        new PermissionViewModel(std::move(permissionService), std::move(onClose), std::move(texts)));
}

QString PermissionViewModel::windowTitle() const
{
    return texts_.windowTitle;
}

QString PermissionViewModel::headline() const
{
    return texts_.headline;
}

QString PermissionViewModel::explanation() const
{
    return texts_.explanation;
}

QString PermissionViewModel::openSettingsButtonTitle() const
{
    return texts_.openSettingsButtonTitle;
}

QString PermissionViewModel::closeButtonTitle() const
{
    return texts_.closeButtonTitle;
}

void PermissionViewModel::openSettings()
{
    // Must come before close(), whose callback may release this model and its hold on the service.
    permissionService_->openScreenRecordingSettings();
    close();
}

void PermissionViewModel::defaultAction()
{
    if (texts_.openSettingsButtonTitle.isEmpty())
        close();
    else
        openSettings();
}

void PermissionViewModel::close()
{
    // The callback may release this model; nothing here touches it afterwards.
    if (auto callback = onClose_)
        callback();
}

} // namespace korvane
