// The README's list of log categories is the one the code logs in: every category a logger of the
// product's sources is made with is named there (for `QT_LOGGING_RULES`), and nothing else is.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The categories of the loggers made in `source`: the literal after a logger's subsystem, or the
// second argument of a `Logger` declared with one.
QSet<QString> categoriesMadeIn(const QString& source)
{
    static const QString name = uR"re((?:u"([A-Za-z]+)"_s|QStringLiteral\("([A-Za-z]+)"\)))re"_s;
    static const QRegularExpression afterSubsystem(uR"((?:[Ss]ubsystem(?:\(\))?|applicationId\(\))\s*,\s*)"_s + name);
    static const QRegularExpression inLogger(uR"(\bLogger\b[^;{}]*?,\s*)"_s + name);
    QSet<QString> found;
    for (const QRegularExpression* pattern : {&afterSubsystem, &inLogger}) {
        for (const QRegularExpressionMatch& match : pattern->globalMatch(source))
            found.insert(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1));
    }
    return found;
}

QSet<QString> categoriesInCode()
{
    QSet<QString> found;
    for (const char* layer :
         {"geometry", "platform", "reading", "services", "capture", "theme", "overlays", "windows", "app", "src"}) {
        QDirIterator files(QStringLiteral(KORVANE_SOURCE_DIR "/") + QString::fromLatin1(layer), {u"*.cpp"_s, u"*.h"_s},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            found.unite(categoriesMadeIn(readText(files.next())));
    }
    return found;
}

// The categories the README's "Logs" section names, each in backquotes as `<application id>.Name` or
// `.Name`.
QSet<QString> categoriesInReadme()
{
    const QString readme = readText(QStringLiteral(KORVANE_SOURCE_DIR "/README.md"));
    const qsizetype start = readme.indexOf(u"\n### Logs\n"_s);
    if (start < 0)
        return {};
    const qsizetype end = readme.indexOf(u"\n## "_s, start);
    const QString section = readme.mid(start, end < 0 ? -1 : end - start);
    static const QRegularExpression named(uR"(`(?:com\.korvane\.Korvane)?\.([A-Za-z]+)`)"_s);
    QSet<QString> found;
    for (const QRegularExpressionMatch& match : named.globalMatch(section))
        found.insert(match.captured(1));
    return found;
}

QString joined(const QSet<QString>& names)
{
    QStringList list(names.begin(), names.end());
    list.sort();
    return list.join(u", "_s);
}

} // namespace

TEST(Readme, NamesEveryLogCategoryTheCodeLogsIn)
{
    const QSet<QString> inCode = categoriesInCode();
    // The sources were read: the run's own category is among what they make.
    ASSERT_TRUE(inCode.contains(u"CaptureCoordinator"_s)) << joined(inCode).toStdString();
    const QSet<QString> inReadme = categoriesInReadme();
    EXPECT_EQ(joined(QSet<QString>(inCode).subtract(inReadme)), QString()) << "logged in but not in the README";
    EXPECT_EQ(joined(QSet<QString>(inReadme).subtract(inCode)), QString()) << "in the README but logged in nowhere";
}
