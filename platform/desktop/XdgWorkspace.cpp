#include "platform/Workspace.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>

namespace korvane::platform {

namespace {

using namespace Qt::StringLiterals;

// Starting xdg-open succeeds whether or not anything can open the URL, so the handler is looked up
// first: that is the only way to learn that nothing will open.
class XdgWorkspace final : public Workspace
{
public:
    bool openUrl(const QUrl& url) override
    {
        if (!url.isValid() || url.scheme().isEmpty())
            return false;
        QString mimeType = u"x-scheme-handler/"_s + url.scheme().toLower();
        if (url.isLocalFile()) {
            const QFileInfo file(url.toLocalFile());
            if (!file.exists())
                return false;
            mimeType = QMimeDatabase().mimeTypeForFile(file).name();
        }
        if (defaultHandler(mimeType).isEmpty())
            return false;
        return QProcess::startDetached(u"xdg-open"_s, {url.toString(QUrl::FullyEncoded)});
    }

private:
    static QString defaultHandler(const QString& mimeType)
    {
        QProcess query;
        query.start(u"xdg-mime"_s, {u"query"_s, u"default"_s, mimeType});
        if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
            query.kill();
            query.waitForFinished(1000);
            return {};
        }
        return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    }
};

} // namespace

std::shared_ptr<Workspace> makeXdgWorkspace()
{
    return std::make_shared<XdgWorkspace>();
}

} // namespace korvane::platform
