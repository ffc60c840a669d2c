// Every text Korvane shows or logs speaks of Linux: no word of another desktop, its maker, its places
// or its keys, in any window, the tray menu, a painted picture or a line of the journal. The texts
// are read where they are written: every string literal of the product's sources, pieces the
// compiler joins read as one, and the desktop entry.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QStringList foreignWords = {
    u"macOS"_s,
    u"Mac"_s,
    u"Apple"_s,
    u"AppKit"_s,
    u"Cocoa"_s,
    u"SwiftUI"_s,
    u"Finder"_s,
    u"Dock"_s,
    u"Spotlight"_s,
    u"Launchpad"_s,
    u"Keychain"_s,
    u"iCloud"_s,
    u"Touch ID"_s,
    u"Retina"_s,
    u"System Settings"_s,
    u"System Preferences"_s,
    u"Privacy & Security"_s,
    u"Desktop & Dock"_s,
    u"Screen & System Audio Recording"_s,
    u"Quit & Reopen"_s,
    u"Login Items"_s,
    u"Applications folder"_s,
    u"menu bar"_s,
    u"notch"_s,
    u"pasteboard"_s,
    u"Zoom"_s,
    u"Command key"_s,
    u"Option key"_s,
    u"⌘"_s,
    u"⌥"_s,
    u"⌃"_s,
};

struct Literal
{
    int line;
    QString text;
};

// The string literals of C++ source, comments and character literals skipped; adjacent pieces
// ("a" "b", across lines) joined. Escapes stay as written.
QList<Literal> stringLiterals(const QString& source)
{
    QList<Literal> literals;
    qsizetype previousEnd = -1;
    int line = 1;
    const qsizetype n = source.size();
    const auto lineAt = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k)
            if (source[k] == u'\n')
                ++line;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = source[i];
        if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            const qsizetype end = source.indexOf(u'\n', i);
            i = end < 0 ? n : end;
            continue;
        }
        if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            const qsizetype end = source.indexOf(u"*/"_s, i + 2);
            const qsizetype next = end < 0 ? n : end + 2;
            lineAt(i, next);
            i = next;
            continue;
        }
        const auto startsLine = [&] {
            qsizetype k = i - 1;
            while (k >= 0 && (source[k] == u' ' || source[k] == u'\t'))
                --k;
            return k < 0 || source[k] == u'\n';
        };
        if (c == u'#' && startsLine()) {
            // A preprocessor line: what it includes is a file name, not a text.
            const qsizetype end = source.indexOf(u'\n', i);
            i = end < 0 ? n : end;
            continue;
        }
        if (c == u'\'') {
            // A character literal, or a digit separator (1'000) that ends at the next quote anyway.
            qsizetype k = i + 1;
            while (k < n && source[k] != u'\'' && source[k] != u'\n')
                k += source[k] == u'\\' ? 2 : 1;
            i = k + 1;
            continue;
        }
        if (c != u'"') {
            lineAt(i, i + 1);
            ++i;
            continue;
        }
        const int startLine = line;
        QString text;
        qsizetype end;
        if (i > 0 && source[i - 1] == u'R') {
            const qsizetype open = source.indexOf(u'(', i);
            const QString closing = u")"_s + source.mid(i + 1, open - i - 1) + u"\""_s;
            const qsizetype close = source.indexOf(closing, open);
            text = source.mid(open + 1, close - open - 1);
            end = close + closing.size();
        } else {
            qsizetype k = i + 1;
            while (k < n && source[k] != u'"')
                k += source[k] == u'\\' ? 2 : 1;
            text = source.mid(i + 1, k - i - 1);
            end = k + 1;
        }
        lineAt(i, end);
        // Joined to the previous piece when only blanks and an encoding prefix lie between them.
        static const QRegularExpression between(u"^\\s*(u8|u|U|L)?R?$"_s);
        if (previousEnd >= 0 && !literals.isEmpty()
            && between.match(source.mid(previousEnd, i - previousEnd)).hasMatch())
            literals.last().text += text;
        else
            literals.append({startLine, text});
        previousEnd = end;
        i = end;
    }
    return literals;
}

// The foreign words in `text`, each standing as a word of its own.
QStringList foreignWordsIn(const QString& text)
{
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        for (const QString& word : foreignWords)
            list.append(QRegularExpression(u"(?<![A-Za-z])"_s + QRegularExpression::escape(word) + u"(?![A-Za-z])"_s));
        return list;
    }();
    QStringList found;
    for (qsizetype i = 0; i < patterns.size(); ++i)
        if (patterns[i].match(text).hasMatch())
            found << foreignWords[i];
    return found;
}

} // namespace

TEST(UserTexts, TheReaderFindsJoinedAndRawPiecesAndSkipsComments)
{
    const QString source = u"#include \"overlays/StatusPanel.h\"\n"
                           u"// \"Finder\" in a comment\n"
                           u"const char c = '\"';\n"
                           u"auto a = u\"Open System \"\n   u\"Settings\"_s; /* \"Dock\" */\n"
                           u"auto b = uR\"(raw \"Mac\" text)\"_s;\n"
                           u"auto d = u\"plain\"_s, e = u\"other\"_s;\n"_s;
    const QList<Literal> literals = stringLiterals(source);
    ASSERT_EQ(literals.size(), 4);
    EXPECT_EQ(literals[0].text, u"Open System Settings"_s);
    EXPECT_EQ(literals[0].line, 4);
    EXPECT_EQ(literals[1].text, u"raw \"Mac\" text"_s);
    EXPECT_EQ(literals[1].line, 6);
    EXPECT_EQ(literals[2].text, u"plain"_s);
    EXPECT_EQ(literals[3].text, u"other"_s);
    EXPECT_EQ(foreignWordsIn(literals[0].text), QStringList{u"System Settings"_s});
    EXPECT_EQ(foreignWordsIn(literals[1].text), QStringList{u"Mac"_s});
    EXPECT_TRUE(foreignWordsIn(u"Machine, Docker, Zoomed"_s).isEmpty());
}

TEST(UserTexts, NoTextOfAnyWindowTrayMenuOrLogLineNamesAnotherDesktop)
{
    const QDir root(QStringLiteral(KORVANE_SOURCE_DIR));
    ASSERT_TRUE(root.exists(u"windows/OnboardingViewModel.cpp"_s)) << "no sources under " << root.path().toStdString();
    for (const QString& folder : {u"geometry"_s, u"platform"_s, u"reading"_s, u"services"_s, u"capture"_s, u"theme"_s,
                                  u"overlays"_s, u"windows"_s, u"app"_s, u"src"_s}) {
        QDirIterator it(root.filePath(folder), {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            for (const Literal& literal : stringLiterals(QString::fromUtf8(file.readAll()))) {
                const QStringList found = foreignWordsIn(literal.text);
                EXPECT_TRUE(found.isEmpty())
                    << root.relativeFilePath(file.fileName()).toStdString() << ":" << literal.line << ": "
                    << found.join(u", "_s).toStdString() << " in \"" << literal.text.toStdString() << "\"";
            }
        }
    }

    // What the desktop's menus show of Korvane.
    QFile entry(root.filePath(u"resources/korvane.desktop.in"_s));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(foreignWordsIn(text).isEmpty()) << text.toStdString();
}
