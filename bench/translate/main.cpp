// Times English-to-Spanish translation on a warm Apertium pipeline (as in a run after the warm-up)
// for a batch of short interface strings and a batch of paragraphs, against one cold
// `apertium -u eng-spa` command-line run on the same texts.

#include "platform/translation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

using Responses = std::expected<QList<platform::TranslationResponse>, platform::TranslationError>;

const QStringList interfaceStrings{
    u"Save changes before closing?"_s, u"Cancel"_s,         u"Open File…"_s,           u"Settings"_s,
    u"Check for Updates…"_s,         u"Quit"_s,           u"Show translation panel"_s, u"Screen dimming"_s,
    u"Open at login"_s,              u"Share anonymous usage statistics"_s,
};

const QStringList paragraphs{
    u"The meeting has been postponed until next week. Please bring all the documents you received by post, "
    u"together with a copy of your identity card, and arrive ten minutes before the time on your letter."_s,
    u"Translation on the machine keeps the text on the machine. Every paragraph is read, grouped and painted "
    u"over its original in the same colours, so the page keeps its shape while its language changes."_s,
    u"If the application does not start, check that your system is up to date and that you have enough free "
    u"space on the disk. You can also remove the settings file and open the application again."_s,
};

Responses translate(platform::TranslationSession& session, const QStringList& texts)
{
    QList<platform::TranslationRequest> requests;
    for (qsizetype i = 0; i < texts.size(); ++i)
        requests.push_back({texts[i], QString::number(i)});
    auto result = std::make_shared<std::optional<Responses>>();
    [](QCoro::Task<Responses> task, std::shared_ptr<std::optional<Responses>> out) -> QCoro::Task<void> {
        out->emplace(co_await task);
    }(session.translations(std::move(requests), {}), result);
    while (!result->has_value())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return **result;
}

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    std::printf("%-22s %6s %12s %12s %14s %8s\n", "batch", "texts", "first (ms)", "warm (ms)", "cli cold (ms)",
                "ratio");
    for (const auto& [name, texts] : {std::pair{"10 interface strings", interfaceStrings}, std::pair{"3 paragraphs", paragraphs}}) {
        // Each batch on a translator of its own, so the first job includes starting the pipeline.
        auto session = platform::makeApertiumTranslator()->makeSession(platform::Language::fromIdentifier(u"en"_s),
                                                                      platform::Language::fromIdentifier(u"es"_s));
        QElapsedTimer timer;
        timer.start();
        const Responses first = translate(*session, texts);
        const double firstMilliseconds = milliseconds(timer);
        if (!first) {
            std::printf("%s: %s\n", name, qPrintable(first.error().localizedDescription));
            return 1;
        }

        std::vector<double> warm;
        for (int i = 0; i < runs; ++i) {
            timer.start();
            (void)translate(*session, texts);
            warm.push_back(milliseconds(timer));
        }

        std::vector<double> cold;
        const QByteArray input = texts.join(u'\n').toUtf8() + '\n';
        for (int i = 0; i < runs; ++i) {
            QProcess cli;
            timer.start();
            cli.start(u"apertium"_s, {u"-u"_s, u"eng-spa"_s});
            cli.write(input);
            cli.closeWriteChannel();
            cli.waitForFinished();
            cold.push_back(milliseconds(timer));
        }
        const double w = median(warm);
        const double c = median(cold);
        std::printf("%-22s %6lld %12.1f %12.1f %14.1f %8.3f\n", name, static_cast<long long>(texts.size()),
                    firstMilliseconds, w, c, w / c);
    }
    return 0;
}
